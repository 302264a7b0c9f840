// The game server's status in the top bar: asked for when the page starts and every little while
// after, only while the window can be seen. A slow or failed answer never holds up anything else.

import { ajuste } from "./ajustes.js";
import { llamar } from "./puente.js";

// The launcher answers within 2 s; a call that has not settled long after that is given up.
const ESPERA_MAXIMA_MS = 10000;

function entero(valor) {
  return Number.isInteger(valor) && valor >= 0 ? valor : null;
}

/** The bar's text for the launcher's answer: null or anything malformed is "not available". */
export function textoEstadoServidor(r) {
  if (!r || r.en_linea !== true) return null;
  const jugadores = entero(r.jugadores);
  const maximo = entero(r.maximo);
  const ping = entero(r.ping_ms);
  if (jugadores === null || maximo === null || ping === null) return null;
  return `En línea · ${jugadores}/${maximo} · ${ping} ms`;
}

export function vigilarEstadoServidor({ contenedor, texto }) {
  let enCurso = false;
  let ultima = -Infinity;
  let temporizador = 0;

  const pintar = (r) => {
    const enLinea = textoEstadoServidor(r);
    contenedor.dataset.estado = enLinea ? "en-linea" : "no-disponible";
    texto.textContent = enLinea ?? "Servidor no disponible";
    contenedor.title = enLinea && typeof r.nombre === "string" ? r.nombre : "";
  };

  const consultar = async () => {
    if (enCurso) return;
    enCurso = true;
    ultima = Date.now();
    let limite = 0;
    try {
      const plazo = new Promise((_, rechazar) => {
        limite = setTimeout(() => rechazar(new Error("sin respuesta")), ESPERA_MAXIMA_MS);
      });
      pintar(await Promise.race([llamar("estado_servidor"), plazo]));
    } catch {
      pintar(null);
    } finally {
      clearTimeout(limite);
      enCurso = false;
    }
  };

  const visible = () => document.visibilityState === "visible";

  const programar = () => {
    clearTimeout(temporizador);
    if (!visible()) return;
    temporizador = setTimeout(() => {
      consultar();
      programar();
    }, ajuste("intervaloEstadoServidorMs"));
  };

  document.addEventListener("visibilitychange", () => {
    if (!visible()) {
      clearTimeout(temporizador);
      return;
    }
    // Back in view: what is shown may be old.
    if (Date.now() - ultima >= ajuste("intervaloEstadoServidorMs")) consultar();
    programar();
  });

  if (visible()) consultar();
  programar();
}
