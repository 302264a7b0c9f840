// The one way the page talks to the launcher: `window.launcher`, whose methods return promises.

import { ajuste } from "./ajustes.js";

const INTERVALO_SONDEO_MS = 25;

function launcherPresente() {
  const l = window.launcher;
  return l !== null && (typeof l === "object" || typeof l === "function");
}

/**
 * Resolves (with no value) once `window.launcher` exists. The launcher normally injects it before
 * any script of the page runs, but the page does not depend on that: it polls for a bounded time
 * and then rejects with an explanation instead of hanging. The object itself is never handed to
 * a promise: a bridge object that answers every property (a proxy) would look like a thenable.
 */
export function esperarLauncher(esperaMs = ajuste("esperaPuenteMs")) {
  if (launcherPresente()) return Promise.resolve();
  return new Promise((resolver, rechazar) => {
    const limite = Date.now() + esperaMs;
    const sondear = () => {
      if (launcherPresente()) {
        resolver();
      } else if (Date.now() >= limite) {
        rechazar(new Error("No se pudo conectar con el launcher. Cierra y vuelve a abrir el launcher."));
      } else {
        setTimeout(sondear, INTERVALO_SONDEO_MS);
      }
    };
    sondear();
  });
}

/** Text of any rejection reason, for showing to the player. */
export function textoDeError(error) {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  if (error && typeof error.message === "string" && error.message) return error.message;
  try {
    const texto = JSON.stringify(error);
    if (texto && texto !== "{}" && texto !== "null" && texto !== undefined) return texto;
  } catch {
    // An unprintable reason falls through to the generic text.
  }
  return "Error desconocido del launcher.";
}

/**
 * Calls one operation of the launcher with positional arguments and returns its JSON result.
 * Any failure (no launcher, unknown operation, the operation's own error) becomes a rejected
 * promise with an Error whose message explains it.
 */
export async function llamar(operacion, ...argumentos) {
  await esperarLauncher();
  const launcher = window.launcher;
  const funcion = launcher[operacion];
  if (typeof funcion !== "function") {
    throw new Error(`El launcher no ofrece la operación «${operacion}».`);
  }
  try {
    return await funcion.apply(launcher, argumentos);
  } catch (error) {
    throw new Error(textoDeError(error));
  }
}
