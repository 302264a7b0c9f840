// The launcher's notices (modal dialog and error banner) and calls that the launcher rejects.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  CONFIG_VALIDA,
  TEXTO_HOSTIL,
  abrirPagina,
  captura,
  entornoDePagina,
  esperarLlamada,
  llamadasDe,
  llamarDesdeLauncher,
  servirUI,
} from "./soporte.mjs";

const entorno = entornoDePagina();

/** Nothing that came in as text may have become markup or run. */
async function comprobarSinInyeccion(pagina) {
  const rastro = await pagina.evaluate(() => ({
    inyectado: window.__inyectado ?? null,
    // The page's own images live in img/ and its scripts are files; anything else came from a text.
    elementos: document.querySelectorAll('img:not([src^="img/"]), b, script:not([src])').length,
  }));
  assert.deepEqual(rastro, { inyectado: null, elementos: 0 });
}

async function estadoDelDialogo(pagina) {
  return pagina.$eval("#dialogo-aviso", (d) => ({
    abierto: d.open,
    modal: d.matches(":modal"),
    titulo: document.getElementById("dialogo-aviso-titulo").textContent,
    mensaje: document.getElementById("dialogo-aviso-mensaje").textContent,
    foco: document.activeElement.id,
  }));
}

describe("mostrarArchivoBaneado", () => {
  const casos = [
    { titulo: "Error de Red", mensaje: "No se pudo conectar con el servidor de seguridad.", captura: "09-aviso-error-de-red" },
    {
      titulo: "Error de Integridad",
      mensaje: "Faltan archivos esenciales o de seguridad en el directorio de juego.",
      captura: "10-aviso-integridad",
    },
    { titulo: "Modificación Detectada", mensaje: "Se detectaron complementos no autorizados en la carpeta." },
    { titulo: "Acceso Denegado", mensaje: "El juego no ha pasado los controles de seguridad y no puede iniciarse." },
    { titulo: "Anti-Cheat Activo", mensaje: "Archivo prohibido detectado: cleo\\mi mod \"rápido\".asi", captura: "11-aviso-anticheat" },
  ];

  for (const caso of casos) {
    it(`«${caso.titulo}» se muestra como diálogo modal, con el texto tal cual`, async () => {
      const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
      // A scan is under way: the notice ends it.
      await pagina.click("#boton-escanear");
      await esperarLlamada(pagina, "iniciar_escaneo_gta");
      await llamarDesdeLauncher(pagina, "actualizarProgreso", 20, "Verificando: gta_sa.exe", 0, 5, 25);

      const mensaje = `${caso.mensaje}\n${TEXTO_HOSTIL}`;
      await llamarDesdeLauncher(pagina, "mostrarArchivoBaneado", caso.titulo, "", mensaje);
      assert.deepEqual(await estadoDelDialogo(pagina), {
        abierto: true,
        modal: true,
        titulo: caso.titulo,
        mensaje,
        foco: "dialogo-aviso-aceptar",
      });
      assert.equal(await pagina.getAttribute("#resultado-escaneo", "data-estado"), "fallo");
      assert.equal(await pagina.textContent("#resultado-escaneo-texto"), `Escaneo no superado: ${caso.titulo}.`);
      assert.equal(await pagina.isDisabled("#boton-jugar"), true);
      await comprobarSinInyeccion(pagina);
      if (caso.captura) await captura(pagina, caso.captura);

      await pagina.click("#dialogo-aviso-aceptar");
      assert.equal((await estadoDelDialogo(pagina)).abierto, false);
      assert.equal(await pagina.isEnabled("#boton-escanear"), true, "se puede volver a escanear");
      assert.deepEqual(pagina.erroresDePagina, []);
      await pagina.close();
    });
  }

  it("los avisos que llegan seguidos se muestran uno tras otro; Escape cierra y el foco vuelve", async () => {
    const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
    await pagina.focus("#nombre-jugador");
    await llamarDesdeLauncher(pagina, "mostrarArchivoBaneado", "Anti-Cheat Activo", "", "primero");
    await llamarDesdeLauncher(pagina, "mostrarArchivoBaneado", "Anti-Cheat Activo", "", "segundo");
    assert.equal((await estadoDelDialogo(pagina)).mensaje, "primero");

    await pagina.keyboard.press("Escape");
    await pagina.waitForFunction(() => document.getElementById("dialogo-aviso-mensaje").textContent === "segundo");
    await pagina.waitForFunction(() => document.getElementById("dialogo-aviso").open);
    assert.equal((await estadoDelDialogo(pagina)).foco, "dialogo-aviso-aceptar");

    await pagina.keyboard.press("Enter");
    await pagina.waitForFunction(() => !document.getElementById("dialogo-aviso").open);
    assert.equal(await pagina.evaluate(() => document.activeElement.id), "nombre-jugador");
    await pagina.close();
  });

  it("un aviso que llega mientras la página aún carga no se pierde", async () => {
    // The page's main script is held back, so the call meets the page half-loaded.
    const lento = await servirUI({ retener: ["/UI/js/principal.js"] });
    try {
      const pagina = await abrirPagina(entorno.navegador, lento, { esperarListo: false });
      await pagina.waitForFunction(() => Array.isArray(window.__zenthLlamadasPendientes));
      await llamarDesdeLauncher(pagina, "mostrarArchivoBaneado", "Anti-Cheat Activo", "", "durante la carga");
      assert.equal(await pagina.evaluate(() => document.getElementById("dialogo-aviso").open), false);
      lento.soltar();
      await pagina.waitForSelector("body[data-listo='si']");
      const estado = await estadoDelDialogo(pagina);
      assert.equal(estado.abierto, true);
      assert.equal(estado.mensaje, "durante la carga");
      await pagina.close();
    } finally {
      await lento.cerrar();
    }
  });
});

describe("aviso de error", () => {
  it("mostrarMensajeNoRegistrado lo muestra como texto y detiene el escaneo; ocultarMensajeError lo quita", async () => {
    const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
    await pagina.click("#boton-escanear");
    await esperarLlamada(pagina, "iniciar_escaneo_gta");

    await llamarDesdeLauncher(pagina, "mostrarMensajeNoRegistrado", TEXTO_HOSTIL);
    assert.equal(await pagina.isVisible("#aviso-error"), true);
    assert.equal(await pagina.getAttribute("#aviso-error", "role"), "alert");
    assert.equal(await pagina.textContent("#aviso-error-texto"), TEXTO_HOSTIL);
    assert.equal(await pagina.isEnabled("#boton-escanear"), true, "el escaneo terminó");
    assert.equal(await pagina.getAttribute("#resultado-escaneo", "data-estado"), "fallo");
    await comprobarSinInyeccion(pagina);
    await captura(pagina, "12-no-registrado");

    await llamarDesdeLauncher(pagina, "ocultarMensajeError");
    assert.equal(await pagina.isHidden("#aviso-error"), true);
    await pagina.close();
  });

  it("el mensaje habitual de un jugador sin registrar", async () => {
    const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
    await llamarDesdeLauncher(pagina, "mostrarMensajeNoRegistrado", "Error de conexión con el servidor web del proyecto.");
    assert.equal(await pagina.textContent("#aviso-error-texto"), "Error de conexión con el servidor web del proyecto.");
    await pagina.click("#boton-ocultar-error");
    assert.equal(await pagina.isHidden("#aviso-error"), true);
    await pagina.close();
  });
});

describe("llamadas rechazadas", () => {
  const casos = [
    { op: "seleccionar_carpeta_gta", boton: "#boton-carpeta", titulo: "No se pudo elegir la carpeta" },
    { op: "iniciar_escaneo_gta", boton: "#boton-escanear", titulo: "No se pudo iniciar el escaneo" },
    { op: "toggle_musica", boton: "#boton-musica", titulo: "No se pudo cambiar la música" },
    { op: "cerrar_app", boton: "#boton-cerrar", titulo: "No se pudo cerrar el launcher" },
  ];
  for (const caso of casos) {
    it(`${caso.op}: el error se ve en el aviso y la página sigue funcionando`, async () => {
      const error = `${caso.op}: el argumento 'x' debe ser un texto <b>no</b> "nulo"`;
      const pagina = await entorno.abrir({
        guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA }, [caso.op]: { error } },
      });
      await pagina.click(caso.boton);
      await pagina.waitForSelector("#aviso-error", { state: "visible" });
      assert.equal(await pagina.textContent("#aviso-error-titulo"), caso.titulo);
      assert.equal(await pagina.textContent("#aviso-error-texto"), error);
      await comprobarSinInyeccion(pagina);
      for (const boton of ["#boton-carpeta", "#boton-escanear", "#boton-reparar", "#boton-musica"]) {
        assert.equal(await pagina.isEnabled(boton), true, `${boton} tras el rechazo`);
      }
      if (caso.op === "iniciar_escaneo_gta") {
        assert.equal(await pagina.getAttribute("#resultado-escaneo", "data-estado"), "fallo");
        await captura(pagina, "13-llamada-rechazada");
      }
      await pagina.close();
    });
  }

  it("obtener_config_inicial rechazada deja el formulario vacío pero usable", async () => {
    const pagina = await entorno.abrir({
      guion: { obtener_config_inicial: { error: "launcher-config.json ilegible" } },
    });
    assert.equal(await pagina.textContent("#aviso-error-titulo"), "No se pudo cargar tu configuración");
    assert.equal(await pagina.textContent("#aviso-error-texto"), "launcher-config.json ilegible");
    assert.equal(await pagina.isEnabled("#boton-carpeta"), true);
    assert.deepEqual(await llamadasDe(pagina, "obtener_config_inicial"), [[]]);
    await pagina.close();
  });
});
