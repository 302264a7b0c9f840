// Folder repair with its own progress and summary, the music toggle and the update banner.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  CONFIG_VALIDA,
  captura,
  entornoDePagina,
  esperarLlamada,
  llamadasDe,
  llamarDesdeLauncher,
} from "./soporte.mjs";

const entorno = entornoDePagina();

// The launcher's lines, without the note the page adds under them (reparacion_papelera.test.mjs).
const lineasResumen = (pagina) =>
  pagina.$$eval("#resumen-reparacion li:not(.resumen__nota)", (items) => items.map((li) => li.textContent));

async function confirmarReparacion(pagina) {
  await pagina.click("#boton-reparar");
  await pagina.waitForFunction(() => document.getElementById("dialogo-confirmar").open);
  assert.equal(await pagina.evaluate(() => document.activeElement.id), "dialogo-confirmar-cancelar", "lo seguro tiene el foco");
  await pagina.click("#dialogo-confirmar-aceptar");
}

describe("reparación", () => {
  const casos = [
    {
      nombre: "sin fallos: tres líneas",
      lineas: ["¡Reparación y limpieza completadas!", "✨ Archivos restaurados: 3", "🧹 Archivos ilegales/basura eliminados: 2"],
      captura: "14-reparacion-terminada",
    },
    {
      nombre: "con descargas fallidas: cuatro líneas",
      lineas: [
        "¡Reparación y limpieza completadas!",
        "✨ Archivos restaurados: 0",
        "🧹 Archivos ilegales/basura eliminados: 12",
        "⚠️ Omitidos por estar en uso: 1",
      ],
    },
  ];
  for (const caso of casos) {
    it(`muestra su progreso y el resumen línea a línea (${caso.nombre})`, async () => {
      const pagina = await entorno.abrir({
        guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA }, reparar_carpeta_gta: { pendiente: true } },
      });
      await confirmarReparacion(pagina);
      await esperarLlamada(pagina, "reparar_carpeta_gta");
      assert.deepEqual(await llamadasDe(pagina, "reparar_carpeta_gta"), [["C:\\Juegos\\GTA San Andreas"]]);
      for (const boton of ["#boton-reparar", "#boton-escanear", "#boton-carpeta"]) {
        assert.equal(await pagina.isDisabled(boton), true, `${boton} durante la reparación`);
      }

      await llamarDesdeLauncher(pagina, "actualizarProgreso", 42, "Reparando: Models/Coches/Infernus.dff", 0, 3, 7);
      const rep = "#progreso-reparacion";
      assert.equal(await pagina.textContent(`${rep} .progreso__texto`), "Reparando: Models/Coches/Infernus.dff");
      assert.equal(await pagina.textContent(`${rep} .progreso__posicion`), "3 / 7");
      assert.equal(await pagina.textContent(`${rep} .progreso__porcentaje`), "42 %");
      if (caso.captura) await captura(pagina, "15-reparacion-en-curso");
      await llamarDesdeLauncher(pagina, "actualizarProgreso", 95, "Limpiando archivos no autorizados...", 0, 1, 1);
      assert.equal(await pagina.textContent(`${rep} .progreso__texto`), "Limpiando archivos no autorizados...");
      assert.equal(await pagina.textContent(`${rep} .progreso__posicion`), "1 / 1");
      assert.equal(await pagina.getAttribute(`${rep} [role=progressbar]`, "aria-valuenow"), "95");
      // The scan's own progress is left alone.
      assert.equal(await pagina.textContent("#progreso-escaneo .progreso__posicion"), "");

      await pagina.evaluate((mensaje) => window.__responder("reparar_carpeta_gta", { resultado: { success: true, message: mensaje } }), caso.lineas.join("\n"));
      await pagina.waitForSelector("#resumen-reparacion", { state: "visible" });
      assert.deepEqual(await lineasResumen(pagina), caso.lineas);
      assert.equal(await pagina.isEnabled("#boton-reparar"), true);
      assert.equal(await pagina.evaluate(() => document.activeElement.id), "boton-reparar", "el foco vuelve al botón");
      if (caso.captura) await captura(pagina, caso.captura);
      assert.deepEqual(pagina.erroresDePagina, []);
      await pagina.close();
    });
  }

  it("una reparación fallida muestra el mensaje del launcher", async () => {
    const pagina = await entorno.abrir({
      guion: {
        obtener_config_inicial: { resultado: CONFIG_VALIDA },
        reparar_carpeta_gta: { resultado: { success: false, message: "Error al conectar con la base de datos de archivos." } },
      },
    });
    await confirmarReparacion(pagina);
    await pagina.waitForSelector("#resumen-reparacion", { state: "visible" });
    assert.deepEqual(await lineasResumen(pagina), ["Error al conectar con la base de datos de archivos."]);
    assert.equal(await pagina.getAttribute("#resumen-reparacion", "data-estado"), "fallo");
    assert.equal(await pagina.isEnabled("#boton-reparar"), true);
    await pagina.close();
  });

  it("cancelar la confirmación no repara nada", async () => {
    const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
    await pagina.click("#boton-reparar");
    await pagina.waitForFunction(() => document.getElementById("dialogo-confirmar").open);
    await captura(pagina, "16-confirmar-reparacion");
    await pagina.keyboard.press("Escape");
    await pagina.waitForFunction(() => !document.getElementById("dialogo-confirmar").open);
    assert.deepEqual(await llamadasDe(pagina, "reparar_carpeta_gta"), []);
    assert.equal(await pagina.evaluate(() => document.activeElement.id), "boton-reparar");
    await pagina.close();
  });

  it("tras reparar hace falta un escaneo nuevo para jugar", async () => {
    const pagina = await entorno.abrir({
      guion: {
        obtener_config_inicial: { resultado: CONFIG_VALIDA },
        reparar_carpeta_gta: { resultado: { success: true, message: "¡Reparación y limpieza completadas!" } },
      },
    });
    await pagina.click("#boton-escanear");
    await esperarLlamada(pagina, "iniciar_escaneo_gta");
    await llamarDesdeLauncher(pagina, "mostrarResultadosExitosos");
    assert.equal(await pagina.isEnabled("#boton-jugar"), true);
    await confirmarReparacion(pagina);
    await pagina.waitForSelector("#resumen-reparacion", { state: "visible" });
    assert.equal(await pagina.isDisabled("#boton-jugar"), true);
    await pagina.close();
  });
});

describe("música", () => {
  it("el botón muestra su estado, lo cambia con toggle_musica y lo conserva al recargar", async () => {
    const pagina = await entorno.abrir();
    const estadoMusica = () =>
      pagina.evaluate(() => ({
        pulsado: document.getElementById("boton-musica").getAttribute("aria-pressed"),
        texto: document.getElementById("texto-musica").textContent,
      }));
    assert.deepEqual(await estadoMusica(), { pulsado: "true", texto: "Música: activada" });

    await pagina.click("#boton-musica");
    await esperarLlamada(pagina, "toggle_musica");
    await pagina.waitForFunction(() => document.getElementById("boton-musica").getAttribute("aria-pressed") === "false");
    assert.deepEqual(await estadoMusica(), { pulsado: "false", texto: "Música: silenciada" });
    await captura(pagina, "17-musica-silenciada", { clip: { x: 0, y: 0, width: 1024, height: 140 } });

    // After a launch the launcher reloads the page; the player's mute must still show.
    await Promise.all([pagina.waitForEvent("load"), pagina.evaluate(() => setTimeout(() => location.reload(), 0))]);
    await pagina.waitForSelector("body[data-listo='si']");
    assert.deepEqual(await estadoMusica(), { pulsado: "false", texto: "Música: silenciada" });
    assert.deepEqual(await llamadasDe(pagina, "toggle_musica"), [], "recargar no toca la música");

    await pagina.click("#boton-musica");
    await pagina.waitForFunction(() => document.getElementById("boton-musica").getAttribute("aria-pressed") === "true");
    assert.deepEqual(await estadoMusica(), { pulsado: "true", texto: "Música: activada" });
    await pagina.close();
  });

  it("si toggle_musica responde con un fallo, el estado no cambia y se ve el mensaje", async () => {
    const pagina = await entorno.abrir({
      guion: { toggle_musica: { resultado: { success: false, message: "Mix_PauseMusic falló" } } },
    });
    await pagina.click("#boton-musica");
    await pagina.waitForSelector("#aviso-error", { state: "visible" });
    assert.equal(await pagina.textContent("#aviso-error-texto"), "Mix_PauseMusic falló");
    assert.equal(await pagina.getAttribute("#boton-musica", "aria-pressed"), "true");
    assert.equal(await pagina.isEnabled("#boton-musica"), true);
    await pagina.close();
  });
});

describe("actualización del launcher", () => {
  const URL_NUEVA = "https://zenth.example/descargas/Zenth Launcher.exe";

  it("sin versión nueva no hay aviso", async () => {
    const pagina = await entorno.abrir();
    await esperarLlamada(pagina, "verificar_actualizacion_launcher");
    assert.equal(await pagina.isHidden("#aviso-actualizacion"), true);
    await pagina.close();
  });

  it("con versión nueva muestra el aviso y su botón llama a actualizar_launcher_exe con la url", async () => {
    const pagina = await entorno.abrir({
      guion: {
        obtener_config_inicial: { resultado: CONFIG_VALIDA },
        verificar_actualizacion_launcher: { resultado: { hay_actualizacion: true, url: URL_NUEVA, version: "1.0.2 <b>beta</b>" } },
        actualizar_launcher_exe: [{ pendiente: true }],
      },
    });
    await pagina.waitForSelector("#aviso-actualizacion", { state: "visible" });
    assert.equal(await pagina.textContent("#version-nueva"), "1.0.2 <b>beta</b>");
    await captura(pagina, "18-actualizacion-disponible");

    await pagina.click("#boton-actualizar");
    await esperarLlamada(pagina, "actualizar_launcher_exe");
    assert.deepEqual(await llamadasDe(pagina, "actualizar_launcher_exe"), [[URL_NUEVA]]);
    assert.equal(await pagina.isDisabled("#boton-actualizar"), true, "una sola descarga a la vez");

    await pagina.evaluate(() =>
      window.__responder("actualizar_launcher_exe", { resultado: { success: false, message: "La firma de la actualización no es válida." } }),
    );
    await pagina.waitForSelector("#aviso-error", { state: "visible" });
    assert.equal(await pagina.textContent("#aviso-error-titulo"), "No se pudo actualizar el launcher");
    assert.equal(await pagina.textContent("#aviso-error-texto"), "La firma de la actualización no es válida.");
    assert.equal(await pagina.isEnabled("#boton-actualizar"), true);
    await pagina.close();
  });

  it("una respuesta sin url ni versión pasa null al launcher", async () => {
    const pagina = await entorno.abrir({
      guion: {
        verificar_actualizacion_launcher: { resultado: { hay_actualizacion: true, url: null, version: null } },
        actualizar_launcher_exe: { resultado: { success: false, message: "Dirección de descarga no válida" } },
      },
    });
    await pagina.waitForSelector("#aviso-actualizacion", { state: "visible" });
    assert.equal(await pagina.isHidden("#texto-version"), true);
    await pagina.click("#boton-actualizar");
    await esperarLlamada(pagina, "actualizar_launcher_exe");
    assert.deepEqual(await llamadasDe(pagina, "actualizar_launcher_exe"), [[null]]);
    await pagina.close();
  });
});
