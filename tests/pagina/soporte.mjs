// Test support for the launcher page: a loopback file server for UI/, Debian's Chromium driven by
// playwright-core, and a scripted stand-in for `window.launcher` installed before the page loads.

import { createServer } from "node:http";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const AQUI = path.dirname(fileURLToPath(import.meta.url));
export const CARPETA_UI = path.resolve(process.env.ZENTH_UI_DIR || path.join(AQUI, "..", "..", "UI"));
export const CARPETA_CAPTURAS = path.resolve(
  process.env.ZENTH_CAPTURAS_PAGINA || path.join(AQUI, "..", "..", "build", "capturas-pagina"),
);
const CHROMIUM = process.env.ZENTH_CHROMIUM || "/usr/bin/chromium";

const TIPOS = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".wav": "audio/wav",
  ".json": "application/json",
};

/**
 * Serves UI/ under /UI/ on 127.0.0.1 with an ephemeral port, like the launcher's own server.
 * Requests for a path listed in `retener` wait until soltar() (or cerrar()) is called.
 */
export async function servirUI({ retener = [] } = {}) {
  const retenidas = [];
  let soltadas = false;
  const servidor = createServer((peticion, respuesta) => {
    const url = new URL(peticion.url, "http://127.0.0.1");
    const relativa = decodeURIComponent(url.pathname).replace(/^\/UI\//, "");
    const ruta = path.resolve(CARPETA_UI, relativa);
    if (!url.pathname.startsWith("/UI/") || !ruta.startsWith(CARPETA_UI + path.sep)) {
      respuesta.writeHead(404).end();
      return;
    }
    let cuerpo;
    try {
      if (!statSync(ruta).isFile()) throw new Error("no es un archivo");
      cuerpo = readFileSync(ruta);
    } catch {
      respuesta.writeHead(404).end();
      return;
    }
    const enviar = () =>
      respuesta
        .writeHead(200, {
          "Content-Type": TIPOS[path.extname(ruta)] || "application/octet-stream",
          "Cache-Control": "no-store",
        })
        .end(cuerpo);
    if (retener.includes(url.pathname) && !soltadas) retenidas.push(enviar);
    else enviar();
  });
  const soltar = () => {
    soltadas = true;
    for (const enviar of retenidas.splice(0)) enviar();
  };
  await new Promise((resolver) => servidor.listen(0, "127.0.0.1", resolver));
  const { port } = servidor.address();
  return {
    url: `http://127.0.0.1:${port}/UI/index.html`,
    soltar,
    cerrar: () =>
      new Promise((resolver) => {
        soltar();
        servidor.closeAllConnections?.();
        servidor.close(() => resolver());
      }),
  };
}

/** Debian's Chromium, headless, with a fresh profile, never a downloaded browser. */
export async function abrirNavegador() {
  const perfil = mkdtempSync(path.join(tmpdir(), "zenth-pagina-"));
  const contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1024, height: 680 },
    locale: "es-ES",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    contexto,
    async cerrar() {
      await contexto.close();
      rmSync(perfil, { recursive: true, force: true });
    },
  };
}

// Every operation the launcher offers the page.
export const OPERACIONES = [
  "obtener_ruta_gta",
  "cargar_configuracion",
  "guardar_configuracion",
  "obtener_config_inicial",
  "seleccionar_carpeta_gta",
  "calcular_hash_sha256",
  "obtener_hashes_permitidos_db",
  "verificar_jugador_registrado",
  "verificar_y_jugar",
  "iniciar_escaneo_gta",
  "bucle_monitoreo_activo",
  "forzar_cierre_por_trampa",
  "reparar_carpeta_gta",
  "restaurar_archivos",
  "lanzar_juego",
  "toggle_musica",
  "pausar_musica_fondo",
  "reanudar_musica_fondo",
  "verificar_actualizacion_launcher",
  "actualizar_launcher_exe",
  "estado_servidor",
  "abrir_carpeta_registros",
  "cerrar",
  "cerrar_app",
];

/**
 * Runs in the page before its own scripts. Builds `window.launcher` from a script: for each
 * operation a list of answers used in turn (the last one repeats), each one of
 *   { resultado: value }  resolve with the value
 *   { error: "text" }     reject with an Error
 *   { pendiente: true }   wait until the test calls window.__responder(operation, answer)
 * Every call is recorded in window.__llamadas as { op, args }.
 */
function instalarLauncherFalso({ operaciones, guion, retrasoPuenteMs, ajustes, comoProxy }) {
  if (ajustes) window.ZENTH_AJUSTES_PAGINA = ajustes;
  const porDefecto = {
    obtener_config_inicial: { playerName: "Jugador", gtaPath: "", pathValid: false },
    seleccionar_carpeta_gta: { success: false, message: "Selección cancelada" },
    iniciar_escaneo_gta: true,
    toggle_musica: { success: true },
    verificar_actualizacion_launcher: { hay_actualizacion: false },
    estado_servidor: { en_linea: false },
    abrir_carpeta_registros: { success: true },
  };
  const llamadas = [];
  const esperando = {};
  const turnos = {};
  window.__llamadas = llamadas;
  window.__responder = (op, respuesta) => {
    const cola = esperando[op] || [];
    const siguiente = cola.shift();
    if (!siguiente) throw new Error(`nadie espera una respuesta de ${op}`);
    if ("error" in respuesta) siguiente.rechazar(new Error(respuesta.error));
    else siguiente.resolver(respuesta.resultado);
  };
  const launcher = {};
  for (const op of operaciones) {
    launcher[op] = (...args) => {
      llamadas.push({ op, args });
      const respuestas = guion[op];
      let respuesta;
      if (Array.isArray(respuestas) && respuestas.length > 0) {
        const n = turnos[op] || 0;
        turnos[op] = n + 1;
        respuesta = respuestas[Math.min(n, respuestas.length - 1)];
      } else {
        respuesta = { resultado: op in porDefecto ? porDefecto[op] : null };
      }
      if (respuesta.pendiente) {
        return new Promise((resolver, rechazar) => {
          (esperando[op] = esperando[op] || []).push({ resolver, rechazar });
        });
      }
      if ("error" in respuesta) return Promise.reject(new Error(respuesta.error));
      return Promise.resolve(respuesta.resultado);
    };
  }
  // A bridge may answer every property name, even "then"; the page must cope with that too.
  const puente = comoProxy
    ? new Proxy(launcher, {
        get: (objeto, nombre) =>
          nombre in objeto ? objeto[nombre] : () => Promise.reject(new Error(`Operación desconocida: ${String(nombre)}`)),
      })
    : launcher;
  if (retrasoPuenteMs === null) return;
  if (retrasoPuenteMs > 0) setTimeout(() => (window.launcher = puente), retrasoPuenteMs);
  else window.launcher = puente;
}

/**
 * Opens the page in a new tab with a scripted launcher. `guion` maps an operation to an answer or
 * a list of answers (see instalarLauncherFalso). `retrasoPuenteMs` null: the bridge never appears.
 */
export async function abrirPagina(
  navegador,
  servidor,
  { guion = {}, retrasoPuenteMs = 0, ajustes, esperarListo = true, comoProxy = false } = {},
) {
  const normalizado = {};
  for (const [op, respuesta] of Object.entries(guion)) normalizado[op] = Array.isArray(respuesta) ? respuesta : [respuesta];
  const pagina = await navegador.contexto.newPage();
  const erroresDePagina = [];
  pagina.on("pageerror", (error) => erroresDePagina.push(error));
  await pagina.addInitScript(instalarLauncherFalso, { operaciones: OPERACIONES, guion: normalizado, retrasoPuenteMs, ajustes, comoProxy });
  await pagina.goto(servidor.url, { waitUntil: esperarListo ? "domcontentloaded" : "commit" });
  if (esperarListo) await pagina.waitForSelector("body[data-listo='si']");
  pagina.erroresDePagina = erroresDePagina;
  return pagina;
}

/** A saved configuration with a valid game folder, as obtener_config_inicial gives it. */
export const CONFIG_VALIDA = { playerName: "Carlos_Mendez", gtaPath: "C:\\Juegos\\GTA San Andreas", pathValid: true };

/**
 * One file server for UI/ and one browser for a whole test file: started before its tests, closed
 * after them. `abrir` opens the page from that server (options as for abrirPagina).
 */
export function entornoDePagina() {
  const entorno = {
    servidor: null,
    navegador: null,
    abrir: (opciones) => abrirPagina(entorno.navegador, entorno.servidor, opciones),
  };
  before(async () => {
    entorno.servidor = await servirUI();
    entorno.navegador = await abrirNavegador();
  });
  after(async () => {
    await entorno.navegador?.cerrar();
    await entorno.servidor?.cerrar();
  });
  return entorno;
}

/** Calls of one operation recorded so far, as lists of arguments. */
export function llamadasDe(pagina, op) {
  return pagina.evaluate((op) => window.__llamadas.filter((l) => l.op === op).map((l) => l.args), op);
}

/** Waits (bounded) until the page has called `op` at least `veces` times. */
export async function esperarLlamada(pagina, op, veces = 1) {
  await pagina.waitForFunction(
    ([op, veces]) => window.__llamadas.filter((l) => l.op === op).length >= veces,
    [op, veces],
    { timeout: 5000 },
  );
}

/**
 * Calls a page function the way the launcher does: one script text with every text argument as a
 * JSON string literal and numbers as decimal integers.
 */
export function llamarDesdeLauncher(pagina, funcion, ...argumentos) {
  const texto = `${funcion}(${argumentos.map((a) => JSON.stringify(a)).join(", ")});`;
  return pagina.evaluate(texto);
}

export async function captura(pagina, nombre, opciones = {}) {
  mkdirSync(CARPETA_CAPTURAS, { recursive: true });
  // Animations frozen at their end so the picture shows the settled state.
  await pagina.addStyleTag({ content: "*,*::before,*::after{animation-duration:0s!important;animation-delay:0s!important;transition:none!important}" });
  await pagina.screenshot({ path: path.join(CARPETA_CAPTURAS, `${nombre}.png`), ...opciones });
}

/** Texts that would do harm if the page inserted them as HTML. */
export const TEXTO_HOSTIL =
  `<img src=x onerror="window.__inyectado=1"><b>negrita</b> "comillas" 'simples' & <script>window.__inyectado=2</script>` +
  "\\ barra invertida\nsegunda línea";
