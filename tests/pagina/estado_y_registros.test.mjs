// The game server's status in the top bar and the "Registros" link to the support log's folder.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { TEXTO_HOSTIL, captura, entornoDePagina, esperarLlamada, llamadasDe } from "./soporte.mjs";

const entorno = entornoDePagina();

const EN_LINEA = { en_linea: true, nombre: "Zenth Roleplay", jugadores: 12, maximo: 500, modo: "Roleplay", idioma: "Español", ping_ms: 35 };

async function estadoServidor(pagina) {
  return pagina.$eval("#estado-servidor", (p) => ({
    estado: p.dataset.estado,
    texto: document.getElementById("estado-servidor-texto").textContent,
    titulo: p.title,
  }));
}

/** Waits (bounded) until the status reads `texto`. */
async function esperarTexto(pagina, texto) {
  await pagina.waitForFunction((t) => document.getElementById("estado-servidor-texto").textContent === t, texto, { timeout: 5000 });
}

describe("estado del servidor", () => {
  it("en línea muestra jugadores, plazas y ping, y el nombre como texto", async () => {
    const pagina = await entorno.abrir({ guion: { estado_servidor: { resultado: { ...EN_LINEA, nombre: TEXTO_HOSTIL } } } });
    await esperarTexto(pagina, "En línea · 12/500 · 35 ms");
    assert.deepEqual(await estadoServidor(pagina), { estado: "en-linea", texto: "En línea · 12/500 · 35 ms", titulo: TEXTO_HOSTIL });
    assert.deepEqual(await llamadasDe(pagina, "estado_servidor"), [[]]);
    const inyectado = await pagina.evaluate(() => ({
      marca: window.__inyectado ?? null,
      elementos: document.querySelectorAll('img:not([src^="img/"]), b, script:not([src])').length,
    }));
    assert.deepEqual(inyectado, { marca: null, elementos: 0 });
    await captura(pagina, "20-estado-servidor-en-linea", { clip: { x: 0, y: 0, width: 1024, height: 80 } });
    assert.deepEqual(pagina.erroresDePagina, []);
    await pagina.close();
  });

  const noDisponible = [
    { caso: "fuera de línea", respuesta: { resultado: { en_linea: false } } },
    { caso: "llamada rechazada", respuesta: { error: "estado_servidor: no implementado" } },
    { caso: "jugadores que no son un número", respuesta: { resultado: { ...EN_LINEA, jugadores: "12" } } },
    { caso: "sin ping", respuesta: { resultado: { ...EN_LINEA, ping_ms: undefined } } },
    { caso: "respuesta vacía", respuesta: { resultado: null } },
  ];
  for (const { caso, respuesta } of noDisponible) {
    it(`${caso}: «Servidor no disponible»`, async () => {
      const pagina = await entorno.abrir({ guion: { estado_servidor: respuesta } });
      await esperarTexto(pagina, "Servidor no disponible");
      assert.deepEqual(await estadoServidor(pagina), { estado: "no-disponible", texto: "Servidor no disponible", titulo: "" });
      assert.deepEqual(pagina.erroresDePagina, []);
      await pagina.close();
    });
  }

  it("una consulta lenta no detiene el formulario", async () => {
    const pagina = await entorno.abrir({ guion: { estado_servidor: { pendiente: true } } });
    assert.equal((await estadoServidor(pagina)).texto, "Consultando el servidor…");
    assert.equal(await pagina.isEnabled("#boton-escanear"), true);
    assert.equal(await pagina.isEnabled("#enlace-registros"), true);
    await pagina.evaluate(() => window.__responder("estado_servidor", { resultado: { en_linea: true, nombre: "Z", jugadores: 0, maximo: 50, modo: "", idioma: "", ping_ms: 3 } }));
    await esperarTexto(pagina, "En línea · 0/50 · 3 ms");
    await pagina.close();
  });

  it("se vuelve a preguntar cada cierto tiempo, y no mientras la ventana está oculta", async () => {
    // Every answer waits for the test, so the page's pace is the test's.
    const pagina = await entorno.abrir({ ajustes: { intervaloEstadoServidorMs: 150 }, guion: { estado_servidor: { pendiente: true } } });
    const responder = (resultado) => pagina.evaluate((r) => window.__responder("estado_servidor", { resultado: r }), resultado);

    await esperarLlamada(pagina, "estado_servidor", 1);
    await responder(EN_LINEA);
    await esperarTexto(pagina, "En línea · 12/500 · 35 ms");
    await esperarLlamada(pagina, "estado_servidor", 2);
    await responder({ ...EN_LINEA, jugadores: 13, ping_ms: 40 });
    await esperarTexto(pagina, "En línea · 13/500 · 40 ms");
    await esperarLlamada(pagina, "estado_servidor", 3);

    // Hidden: the questions stop.
    await pagina.evaluate(() => {
      window.__responder("estado_servidor", { resultado: { en_linea: false } });
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await esperarTexto(pagina, "Servidor no disponible");
    const antes = (await llamadasDe(pagina, "estado_servidor")).length;
    // On a slow machine the next question may have left before the window was hidden.
    if (antes > 3) await responder({ en_linea: false });
    await pagina.waitForTimeout(1000);
    assert.equal((await llamadasDe(pagina, "estado_servidor")).length, antes);

    // Visible again: asked at once, then on the interval again.
    await pagina.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await esperarLlamada(pagina, "estado_servidor", antes + 1);
    await responder(EN_LINEA);
    await esperarTexto(pagina, "En línea · 12/500 · 35 ms");
    await esperarLlamada(pagina, "estado_servidor", antes + 2);
    assert.deepEqual(pagina.erroresDePagina, []);
    await pagina.close();
  });
});

describe("enlace «Registros»", () => {
  it("abre la carpeta de registros", async () => {
    const pagina = await entorno.abrir();
    await pagina.click("#enlace-registros");
    await esperarLlamada(pagina, "abrir_carpeta_registros");
    assert.deepEqual(await llamadasDe(pagina, "abrir_carpeta_registros"), [[]]);
    await pagina.waitForFunction(() => !document.getElementById("enlace-registros").disabled, null, { timeout: 5000 });
    assert.equal(await pagina.isHidden("#aviso-error"), true);
    await pagina.close();
  });

  const fallos = [
    {
      caso: "el launcher no puede",
      respuesta: { resultado: { success: false, message: "No se pudo abrir la carpeta de registros: no se encontró xdg-open" } },
      texto: "No se pudo abrir la carpeta de registros: no se encontró xdg-open",
    },
    { caso: "la llamada falla", respuesta: { error: "abrir_carpeta_registros: error desconocido" }, texto: "abrir_carpeta_registros: error desconocido" },
  ];
  for (const { caso, respuesta, texto } of fallos) {
    it(`${caso}: el aviso lo explica`, async () => {
      const pagina = await entorno.abrir({ guion: { abrir_carpeta_registros: respuesta } });
      await pagina.click("#enlace-registros");
      await pagina.waitForSelector("#aviso-error:not([hidden])", { timeout: 5000 });
      assert.equal(await pagina.textContent("#aviso-error-titulo"), "No se pudo abrir la carpeta de registros");
      assert.equal(await pagina.textContent("#aviso-error-texto"), texto);
      assert.equal(await pagina.isEnabled("#enlace-registros"), true);
      await pagina.close();
    });
  }
});
