// The browser behind the stand-in WebView2Loader.dll: Debian's Chromium, headless, driven by
// playwright-core, serving the stand-in over one line-based JSON protocol on 127.0.0.1.
//
//   node motor.mjs ARCHIVO_PUERTO
//
// Listens on an ephemeral port and writes it to ARCHIVO_PUERTO once the browser is up (the test's
// runner waits for that file, bounded). Each connection is one WebView2 environment; each view it
// creates is a fresh browser context with one page. Requests are {"id", "op", "vista", ...} and
// get {"id", "ok", ...} back, in any order; events are {"evento", "vista", ...}. Screenshots go to
// $ZENTH_WEBVIEW2_CAPTURAS.
//
// The page side of WebView2's channel (window.chrome.webview) is a script that runs before any
// other in every frame and hands each message to a binding, which knows the sending frame: only the
// top-level document's messages are the view's (a child frame's would be its frame's event).
//
// For end-to-end tests, a connection of the test's own may also drive the page of the newest view
// (of any connection) as a player would, with requests that name no view: "control_clic" {selector},
// "control_evaluar" {script} (an expression; a promise is awaited) -> {valor}, "control_captura"
// {nombre} -> {ruta}, "control_caer_renderer". None of this is WebView2's; the stand-in never sends them.
//
// A page whose main thread is blocked (a script that never yields) does not answer DevTools: each
// view is probed, and while a probe has gone unanswered for longer than the view's "sin_respuesta_ms"
// (given at crear_vista) the engine says "sin_respuesta" again every that many milliseconds, as
// WebView2 repeats RENDER_PROCESS_UNRESPONSIVE until the renderer answers.
//
// Navigations and popups wait for the stand-in's handlers: each top-level document request is held
// (DevTools' Fetch domain) while the stand-in raises NavigationStarting, and aborted, the page left
// as it was, when a handler cancelled it; each window the page opens (DevTools' Page.windowOpen) is
// put to NewWindowRequested, and the popup closed at once when a handler took it over.
//
// Each view is laid out at the size and scale the stand-in gives ("limites": device pixels and the
// monitor's scale, DevTools' device metrics), so the page's innerWidth × devicePixelRatio is the
// view's width in pixels; a view no one gave a size has none (one pixel). Keys the stand-in's window
// received ("tecla") reach the page through DevTools' Input.dispatchKeyEvent, in their order.

import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const AQUI = path.dirname(fileURLToPath(import.meta.url));
// The page tests' pinned copy (tests/pagina/package-lock.json, installed with npm ci).
const requerir = createRequire(path.join(AQUI, "..", "..", "pagina", "package.json"));
const { chromium } = requerir("playwright-core");

const CHROMIUM = process.env.ZENTH_CHROMIUM || "/usr/bin/chromium";
const CAPTURAS = process.env.ZENTH_WEBVIEW2_CAPTURAS || path.join(tmpdir(), "zenth-webview2-capturas");
const ENLACE = "__zenthWebView2Enviar";

const PUENTE_PAGINA = `(() => {
  const destino = new EventTarget();
  const webview = {
    postMessage(mensaje) {
      let json;
      try { json = JSON.stringify(mensaje); } catch { json = undefined; }
      if (json === undefined) json = "null";
      window.${ENLACE}(json, typeof mensaje === "string" ? mensaje : null);
    },
    addEventListener: (...a) => destino.addEventListener(...a),
    removeEventListener: (...a) => destino.removeEventListener(...a),
  };
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, "webview", { value: webview, enumerable: true });
})();`;

const archivoPuerto = process.argv[2];
if (!archivoPuerto) {
  console.error("uso: node motor.mjs ARCHIVO_PUERTO");
  process.exit(2);
}

const navegador = await chromium.launch({
  executablePath: CHROMIUM,
  headless: true,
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

// Lone surrogates have no UTF-8 form; the stand-in's JSON reader would refuse the whole line.
const sano = (texto) => (typeof texto === "string" ? texto.toWellFormed() : texto);

async function valorJson(cdp, resultado) {
  if (resultado.type === "undefined") return "null";
  if (resultado.objectId) {
    const r = await cdp.send("Runtime.callFunctionOn", {
      objectId: resultado.objectId,
      functionDeclaration:
        "function () { try { const j = JSON.stringify(this); return j === undefined ? 'null' : j; } catch { return 'null'; } }",
      returnByValue: true,
    });
    await cdp.send("Runtime.releaseObject", { objectId: resultado.objectId }).catch(() => {});
    return r.result.value ?? "null";
  }
  if ("unserializableValue" in resultado) return resultado.unserializableValue === "-0" ? "0" : "null";
  const j = JSON.stringify(resultado.value);
  return j === undefined ? "null" : j;
}

// ExecuteScript runs in the current top-level document, and one called while a navigation is under
// way runs in the new document once it exists: it does not fail. Chromium's Runtime.evaluate fails
// instead while the old document's context is gone and the new one not yet made (under load that
// window is wide enough to meet), so the call waits for the new context, bounded.
async function evaluarEnDocumento(cdp, script) {
  const plazo = Date.now() + 15000;
  for (;;) {
    try {
      return await cdp.send("Runtime.evaluate", { expression: script, returnByValue: false, awaitPromise: false });
    } catch (e) {
      const sinContexto = /execution context|default context|Inspected target navigated|context with specified id/i.test(String(e));
      if (!sinContexto || Date.now() >= plazo) throw e;
      await new Promise((listo) => setTimeout(listo, 25));
    }
  }
}

function excepcion(detalles) {
  const e = detalles.exception || {};
  const descripcion = e.description || detalles.text || "";
  const primera = descripcion.split("\n")[0];
  const dosPuntos = primera.indexOf(": ");
  const esError = e.subtype === "error";
  return {
    linea: detalles.lineNumber ?? 0,
    columna: detalles.columnNumber ?? 0,
    nombre: esError ? (dosPuntos >= 0 ? primera.slice(0, dosPuntos) : e.className || "Error") : "",
    mensaje: esError ? (dosPuntos >= 0 ? primera.slice(dosPuntos + 2) : "") : "",
    json: esError ? "{}" : JSON.stringify(e.value ?? null),
  };
}

// The newest view any connection created, for the test's control requests.
let vistaReciente = null;

// A PNG of what the view shows, in device pixels (as the player's screen has it; playwright's own
// screenshot of a page without its viewport would be in CSS pixels). Written whole under its name.
async function guardarCaptura(v, pagina, nombre, limite) {
  mkdirSync(CAPTURAS, { recursive: true });
  const destino = path.join(CAPTURAS, path.basename(nombre) + ".png");
  const cdp = pagina === v.pagina ? v.cdp : await v.contexto.newCDPSession(pagina);
  let espera;
  const plazo = new Promise((_, rechazar) => (espera = setTimeout(() => rechazar(new Error("captura: sin respuesta")), limite)));
  try {
    const { data } = await Promise.race([cdp.send("Page.captureScreenshot", { format: "png" }), plazo]);
    writeFileSync(destino + ".tmp", Buffer.from(data, "base64"));
  } finally {
    clearTimeout(espera);
  }
  renameSync(destino + ".tmp", destino);
  return destino;
}

// The view's live page: after a renderer crash playwright takes that page for dead, and whatever
// the view shows next is a newer page of the same context.
function paginaViva(v) {
  if (!v.pagina.__zenthCaida && !v.pagina.isClosed()) return v.pagina;
  const vivas = v.contexto.pages().filter((p) => !p.__zenthCaida);
  return vivas.length > 0 ? vivas[vivas.length - 1] : null;
}

async function controlar(p) {
  const v = vistaReciente;
  if (!v || v.cerrada) throw new Error("no hay vista");
  const pagina = paginaViva(v);
  if (!pagina) throw new Error("la página de la vista ha caído");
  const limite = Math.min(Math.max(Number(p.limite_ms) || 5000, 100), 60000);
  switch (p.op) {
    case "control_clic":
      // A real click: the element scrolled into view, visible, enabled and still, then the mouse.
      await pagina.click(p.selector, { timeout: limite });
      return {};
    case "control_evaluar":
      return { valor: await pagina.evaluate(p.script) };
    case "control_captura":
      return { ruta: await guardarCaptura(v, pagina, p.nombre, limite) };
    case "control_caer_renderer": {
      const cdp = await v.contexto.newCDPSession(pagina);
      cdp.send("Page.crash").catch(() => {});
      return {};
    }
    default:
      throw new Error("operación desconocida: " + p.op);
  }
}

function atender(socket) {
  const vistas = new Map();
  const escribir = (objeto) => {
    if (!socket.destroyed) socket.write(JSON.stringify(objeto) + "\n");
  };
  const evento = (vista, nombre, datos = {}) => escribir({ evento: nombre, vista, ...datos });

  // Asks the stand-in about a navigation or a popup; the answer arrives as a "decidir" request.
  function decidir(id, v, nombre, datos) {
    const nav = ++v.siguienteDecision;
    return new Promise((resolver) => {
      v.decisiones.set(nav, resolver);
      evento(id, nombre, { nav, ...datos });
    });
  }

  // Unanswered probes of the page's main thread become "sin_respuesta" events, one per period.
  function vigilar(id, v, periodo) {
    let desde = null;
    let avisado = 0;
    v.vigilancia = setInterval(() => {
      if (v.cerrada || !vistas.has(id)) return clearInterval(v.vigilancia);
      const ahora = Date.now();
      if (desde !== null) {
        if (ahora - Math.max(desde, avisado) >= periodo) {
          avisado = ahora;
          evento(id, "sin_respuesta");
        }
        return;
      }
      desde = ahora;
      const cdp = v.cdp;
      cdp
        .send("Runtime.evaluate", { expression: "0" })
        .catch(() => {})
        .then(() => {
          desde = null;
          avisado = 0;
        });
    }, Math.max(50, Math.floor(periodo / 4)));
  }

  async function crearVista(id, escala, sinRespuestaMs) {
    // No viewport of playwright's own: the view's size and scale are the stand-in's (aplicarLimites).
    const contexto = await navegador.newContext({ viewport: null, locale: "es-ES" });
    await contexto.exposeBinding(ENLACE, ({ page, frame }, json, texto) => {
      if (!vistas.has(id)) return;
      evento(id, "mensaje", {
        principal: frame === page.mainFrame(),
        fuente: sano(frame.url()),
        json: sano(json),
        texto: sano(texto),
      });
    });
    await contexto.addInitScript(PUENTE_PAGINA);
    const v = {
      contexto,
      cerrada: false,
      urlCaida: null,
      decisiones: new Map(),
      siguienteDecision: 0,
      aprobadas: [],
      emergentes: [],
      limites: { ancho: 0, alto: 0, escala: Number(escala) > 0 ? Number(escala) : 1 },
      teclas: Promise.resolve(),
    };
    await abrirPagina(id, v);
    vistas.set(id, v);
    vistaReciente = v;
    if (Number(sinRespuestaMs) > 0) vigilar(id, v, Number(sinRespuestaMs));
    return v;
  }

  // The view's page and its DevTools session. After a renderer crash the page is dead for good
  // (every call on it fails), so the view gets a new one, as WebView2 starts a new renderer.
  async function abrirPagina(id, v) {
    const pagina = await v.contexto.newPage();
    // Marked for the control requests, which drive a page that has not crashed.
    pagina.on("crash", () => (pagina.__zenthCaida = true));
    const cdp = await v.contexto.newCDPSession(pagina);
    await cdp.send("Runtime.enable");
    v.pagina = pagina;
    v.cdp = cdp;
    await aplicarLimites(v);
    await cdp.send("Page.enable");
    const { frameTree } = await cdp.send("Page.getFrameTree");
    const marco = frameTree.frame.id;
    cdp.on("Fetch.requestPaused", async (e) => {
      const seguir = () => cdp.send("Fetch.continueRequest", { requestId: e.requestId }).catch(() => {});
      if (e.frameId !== marco || !vistas.has(id)) return seguir();
      // A navigation the stand-in already put to its handlers (Navigate) goes on once.
      const aprobada = v.aprobadas.indexOf(e.request.url);
      if (aprobada >= 0) {
        v.aprobadas.splice(aprobada, 1);
        return seguir();
      }
      const cancelar = await decidir(id, v, "navegacion_iniciada", {
        url: sano(e.request.url),
        usuario: false,
        redirigida: Boolean(e.redirectedRequestId),
      });
      if (cancelar) cdp.send("Fetch.failRequest", { requestId: e.requestId, errorReason: "Aborted" }).catch(() => {});
      else seguir();
    });
    await cdp.send("Fetch.enable", { patterns: [{ resourceType: "Document", requestStage: "Request" }] });
    cdp.on("Page.windowOpen", (e) => {
      v.emergentes.push(decidir(id, v, "ventana_nueva", { url: sano(e.url), usuario: Boolean(e.userGesture) }));
    });
    pagina.on("framenavigated", (frame) => {
      // The error page after a crash is not a navigation of the view's: its Source stays.
      if (frame === pagina.mainFrame() && v.urlCaida === null) evento(id, "fuente", { url: sano(frame.url()) });
    });
    pagina.on("load", () => {
      if (v.urlCaida === null) evento(id, "navegacion_completada", { ok: true });
    });
    pagina.on("crash", () => {
      v.recuperacion = alCaerRenderer(id, v, pagina);
    });
    pagina.on("popup", async (emergente) => {
      const decision = v.emergentes.shift();
      if (decision && (await decision)) await emergente.close().catch(() => {});
    });
  }

  // The page's layout viewport in CSS pixels is the view's pixels over its scale (rounded, as a
  // fractional one is); Chromium cannot lay out nothing, so a view without area gets one pixel.
  async function aplicarLimites(v) {
    const { ancho, alto, escala } = v.limites;
    await v.cdp.send("Emulation.setDeviceMetricsOverride", {
      width: Math.max(1, Math.round(ancho / escala)),
      height: Math.max(1, Math.round(alto / escala)),
      deviceScaleFactor: escala,
      mobile: false,
    });
  }

  // WebView2: "A new render process is created automatically and navigated to an error page";
  // Reload goes back to the address that crashed.
  async function alCaerRenderer(id, v, pagina) {
    if (v.pagina !== pagina || v.cerrada) return;
    v.urlCaida = pagina.url();
    evento(id, "proceso_caido", { tipo: "renderer" });
    pagina.close().catch(() => {});
    try {
      await abrirPagina(id, v);
      await v.pagina.goto("data:text/html,<title>Error</title><p>La p%C3%A1gina dej%C3%B3 de funcionar.</p>");
    } catch {}
  }

  async function cerrarVista(id) {
    const v = vistas.get(id);
    if (!v) return;
    vistas.delete(id);
    v.cerrada = true;
    if (v.vigilancia) clearInterval(v.vigilancia);
    for (const resolver of v.decisiones.values()) resolver(true);
    v.decisiones.clear();
    await v.contexto.close().catch(() => {});
  }

  async function operar(p) {
    if (typeof p.op === "string" && p.op.startsWith("control_")) return controlar(p);
    if (p.op === "crear_vista") {
      await crearVista(p.vista, p.escala, p.sin_respuesta_ms);
      return {};
    }
    const v = vistas.get(p.vista);
    if (!v) throw new Error("vista desconocida");
    // Right after a renderer crash, what the view does goes to the page that replaces the dead one.
    if (v.recuperacion) await v.recuperacion;
    switch (p.op) {
      case "script_inicial":
        await v.contexto.addInitScript(p.script);
        return {};
      case "decidir": {
        const resolver = v.decisiones.get(p.nav);
        v.decisiones.delete(p.nav);
        if (resolver) resolver(Boolean(p.valor));
        return {};
      }
      case "navegar": {
        // Navigate returns at once; its NavigationStarting comes first, then the page goes on
        // loading and reports through events. Its Uri is the address as Chromium keeps it
        // (scheme in lower case, tabs and line breaks dropped, other letters percent-encoded, a
        // data: address too), not the caller's text.
        let canonica = p.url;
        try {
          canonica = new URL(p.url).href;
        } catch {}
        if (await decidir(p.vista, v, "navegacion_iniciada", { url: sano(canonica), usuario: true })) return {};
        if (/^https?:/i.test(p.url)) {
          // As the held request shows it: without its fragment.
          const direccion = new URL(p.url);
          direccion.hash = "";
          v.aprobadas.push(direccion.href);
        }
        v.pagina.goto(p.url, { waitUntil: "commit" }).catch((e) => {
          if (vistas.has(p.vista)) evento(p.vista, "navegacion_completada", { ok: false, error: String(e) });
        });
        return {};
      }
      case "evaluar": {
        const r = await evaluarEnDocumento(v.cdp, p.script);
        if (r.exceptionDetails) return { json: "null", excepcion: excepcion(r.exceptionDetails) };
        return { json: sano(await valorJson(v.cdp, r.result)) };
      }
      case "limites": {
        const escala = Number(p.escala) > 0 ? Number(p.escala) : 1;
        v.limites = { ancho: Math.max(0, Number(p.ancho) || 0), alto: Math.max(0, Number(p.alto) || 0), escala };
        await aplicarLimites(v);
        return {};
      }
      case "tecla": {
        // As Chromium on Windows turns WM_KEYDOWN, WM_CHAR and WM_KEYUP into key events.
        const evento = {
          type: p.tipo,
          modifiers: Number(p.modificadores) || 0,
          windowsVirtualKeyCode: Number(p.vk) || 0,
          nativeVirtualKeyCode: Number(p.vk) || 0,
          key: p.key || "",
          code: p.code || "",
          autoRepeat: Boolean(p.repeticion),
        };
        if (p.tipo === "char") {
          evento.text = evento.unmodifiedText = String(p.texto || "");
          evento.key = evento.text;
          evento.windowsVirtualKeyCode = evento.nativeVirtualKeyCode = evento.text.codePointAt(0) || 0;
        }
        const enviar = () => v.cdp.send("Input.dispatchKeyEvent", evento);
        v.teclas = v.teclas.then(enviar, enviar);
        await v.teclas;
        return {};
      }
      case "captura":
        return { ruta: await guardarCaptura(v, v.pagina, p.nombre, 30000) };
      case "caer_renderer":
        // A real crash of the page's renderer process, as DevTools can cause one.
        v.cdp.send("Page.crash").catch(() => {});
        return {};
      case "recargar":
        if (v.urlCaida !== null) {
          const url = v.urlCaida;
          v.urlCaida = null;
          v.pagina.goto(url, { waitUntil: "commit" }).catch(() => {});
        } else {
          v.pagina.reload({ waitUntil: "commit" }).catch(() => {});
        }
        return {};
      case "cerrar_vista":
        await cerrarVista(p.vista);
        return {};
      default:
        throw new Error("operación desconocida: " + p.op);
    }
  }

  let resto = "";
  socket.setEncoding("utf8");
  socket.on("data", (trozo) => {
    resto += trozo;
    let fin;
    while ((fin = resto.indexOf("\n")) >= 0) {
      const linea = resto.slice(0, fin);
      resto = resto.slice(fin + 1);
      if (!linea.trim()) continue;
      let p;
      try {
        p = JSON.parse(linea);
      } catch {
        continue;
      }
      operar(p).then(
        (r) => escribir({ id: p.id, ok: true, ...r }),
        (e) => escribir({ id: p.id, ok: false, error: String(e && e.message ? e.message : e) }),
      );
    }
  });
  const cerrarTodo = () => {
    for (const id of [...vistas.keys()]) cerrarVista(id);
  };
  socket.on("close", cerrarTodo);
  socket.on("error", cerrarTodo);
}

const servidor = createServer(atender);
await new Promise((resolver) => servidor.listen(0, "127.0.0.1", resolver));
writeFileSync(archivoPuerto + ".tmp", String(servidor.address().port));
renameSync(archivoPuerto + ".tmp", archivoPuerto);

const terminar = async () => {
  servidor.close();
  await navegador.close().catch(() => {});
  process.exit(0);
};
process.on("SIGTERM", terminar);
process.on("SIGINT", terminar);
