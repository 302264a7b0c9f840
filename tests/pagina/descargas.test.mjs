// Downloads in bytes: what the repair's card and the update's banner show of actualizarDescarga,
// what screen readers hear of it, and when it goes away.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  CONFIG_VALIDA,
  abrirPagina,
  captura,
  entornoDePagina,
  esperarLlamada,
  llamarDesdeLauncher,
  servirUI,
} from "./soporte.mjs";

const entorno = entornoDePagina();

const MiB = 1024 * 1024;
const ZONA_REPARACION = "#progreso-reparacion .descarga";
const ZONA_ACTUALIZACION = "#descarga-actualizacion";

/** What a download zone shows: whether it is visible and each of its texts. */
function figuras(pagina, zona = ZONA_REPARACION) {
  return pagina.$eval(zona, (e) => ({
    visible: !e.hidden && e.getBoundingClientRect().height > 0,
    bytes: e.querySelector(".descarga__bytes").textContent,
    velocidad: e.querySelector(".descarga__velocidad").textContent,
    restante: e.querySelector(".descarga__restante").textContent,
    reintento: e.querySelector(".descarga__reintento").textContent,
  }));
}

/** A repair confirmed and left waiting for the launcher's answer. */
async function repararEnCurso(opciones = {}) {
  const pagina = await entorno.abrir({
    ...opciones,
    guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA }, reparar_carpeta_gta: { pendiente: true }, ...opciones.guion },
  });
  const errores = [];
  pagina.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") errores.push(m.text());
  });
  pagina.erroresDeConsola = errores;
  await empezarReparacion(pagina);
  return pagina;
}

async function empezarReparacion(pagina, veces = 1) {
  await pagina.click("#boton-reparar");
  await pagina.waitForFunction(() => document.getElementById("dialogo-confirmar").open);
  await pagina.click("#dialogo-confirmar-aceptar");
  await esperarLlamada(pagina, "reparar_carpeta_gta", veces);
}

// The launcher writes its numbers as decimal integers.
const descarga = (pagina, ...argumentos) =>
  llamarDesdeLauncher(pagina, "actualizarDescarga", ...argumentos.map((a) => (typeof a === "number" ? Math.round(a) : a)));

function sinErrores(pagina) {
  assert.deepEqual(pagina.erroresDePagina, []);
  assert.deepEqual(pagina.erroresDeConsola ?? [], []);
}

describe("descarga en bytes: formato", () => {
  // recibidos, total, bytes por segundo, segundos restantes → what the card shows.
  const casos = [
    { args: [12.4 * MiB, 48 * MiB, 2.3 * MiB, 80], bytes: "12,4 MB de 48,0 MB", velocidad: "2,3 MB/s", restante: "quedan 1 min 20 s" },
    { args: [0, 0, 0, -1], bytes: "0 B", velocidad: "0 B/s", restante: "" },
    { args: [1023, 2048, 1023.6, 1], bytes: "1023 B de 2,0 KB", velocidad: "1,0 KB/s", restante: "queda 1 s" },
    // Rounding never shows "100,0 KB" nor "1024 KB".
    { args: [99.96 * 1024, 1048575, 512, 0], bytes: "100 KB de 1,0 MB", velocidad: "512 B/s", restante: "queda menos de 1 s" },
    { args: [150 * MiB, 1536 * MiB, 99.94 * 1024, 59], bytes: "150 MB de 1,5 GB", velocidad: "99,9 KB/s", restante: "quedan 59 s" },
    // Unknown total, and a total that has not caught up with what arrived: no "de …".
    { args: [5 * 1024 * MiB, 0, 11 * MiB, 3600], bytes: "5,0 GB", velocidad: "11,0 MB/s", restante: "queda 1 h" },
    { args: [3 * MiB, 2 * MiB, 0, 120], bytes: "3,0 MB", velocidad: "0 B/s", restante: "quedan 2 min" },
    { args: [1, 10, 1, 3661.9], bytes: "1 B de 10 B", velocidad: "1 B/s", restante: "quedan 1 h 1 min" },
    { args: [1, 10, 1, 60], bytes: "1 B de 10 B", velocidad: "1 B/s", restante: "queda 1 min" },
    { args: [1, 10, 1, 360000], bytes: "1 B de 10 B", velocidad: "1 B/s", restante: "quedan más de 99 h" },
  ];

  it("bytes, velocidad y tiempo en unidades legibles y con coma decimal", async () => {
    const pagina = await repararEnCurso();
    for (const caso of casos) {
      await descarga(pagina, ...caso.args, "");
      const { bytes, velocidad, restante, visible } = await figuras(pagina);
      assert.deepEqual({ bytes, velocidad, restante, visible }, { bytes: caso.bytes, velocidad: caso.velocidad, restante: caso.restante, visible: true }, JSON.stringify(caso.args));
    }
    sinErrores(pagina);
    await pagina.close();
  });
});

describe("descarga en bytes: reintentos y lectores de pantalla", () => {
  it("muestra el texto del reintento tal cual, en lugar de la velocidad y el tiempo", async () => {
    const pagina = await repararEnCurso();
    await descarga(pagina, 12.4 * MiB, 48 * MiB, 2.3 * MiB, 80, "");
    await descarga(pagina, 12.4 * MiB, 48 * MiB, 0, -1, "Reintentando en 4 s (2 de 5)");
    assert.deepEqual(await figuras(pagina), {
      visible: true,
      bytes: "12,4 MB de 48,0 MB",
      velocidad: "",
      restante: "",
      reintento: "Reintentando en 4 s (2 de 5)",
    });
    // The bytes resume: the wait's text goes, the speed and time come back.
    await descarga(pagina, 13 * MiB, 48 * MiB, 1.5 * MiB, 23, "");
    assert.deepEqual(await figuras(pagina), { visible: true, bytes: "13,0 MB de 48,0 MB", velocidad: "1,5 MB/s", restante: "quedan 23 s", reintento: "" });
    sinErrores(pagina);
    await pagina.close();
  });

  it("los lectores oyen cada espera una vez y las cifras solo de tarde en tarde", async () => {
    const pagina = await repararEnCurso();
    // Neither zone is a live region of its own: four calls a second would be read out one by one.
    for (const zona of [ZONA_REPARACION, ZONA_ACTUALIZACION]) {
      assert.equal(await pagina.$eval(zona, (e) => e.closest("[aria-live], [role=status], [role=alert], [role=log]")), null, zona);
    }
    const region = () => pagina.textContent("#anuncios");
    await llamarDesdeLauncher(pagina, "actualizarProgreso", 42, "Reparando: models/gta3.img", 0, 3, 7);
    await pagina.waitForFunction(() => document.getElementById("anuncios").textContent === "Reparación: 42 %");

    // anunciar() empties the region at once, so an announcement would show here as a change.
    await descarga(pagina, 1 * MiB, 48 * MiB, MiB, 47, "");
    await descarga(pagina, 2 * MiB, 48 * MiB, MiB, 46, "");
    assert.equal(await region(), "Reparación: 42 %", "las cifras no se anuncian en cada llamada");

    await descarga(pagina, 2 * MiB, 48 * MiB, 0, -1, "Reintentando en 4 s (2 de 5)");
    await pagina.waitForFunction(() => document.getElementById("anuncios").textContent === "Reparación: Reintentando en 4 s (2 de 5)");
    await descarga(pagina, 2 * MiB, 48 * MiB, 0, -1, "Reintentando en 3 s (2 de 5)");
    assert.equal(await region(), "Reparación: Reintentando en 4 s (2 de 5)", "la cuenta atrás no se repite");
    assert.equal((await figuras(pagina)).reintento, "Reintentando en 3 s (2 de 5)", "pero sí se ve");
    await descarga(pagina, 2 * MiB, 48 * MiB, 0, -1, "Reintentando en 2 s (3 de 5)");
    await pagina.waitForFunction(() => document.getElementById("anuncios").textContent === "Reparación: Reintentando en 2 s (3 de 5)");
    await descarga(pagina, 3 * MiB, 48 * MiB, MiB, 45, "");
    assert.equal(await region(), "Reparación: Reintentando en 2 s (3 de 5)");
    sinErrores(pagina);
    await pagina.close();
  });

  it("pasado el intervalo, las cifras se anuncian con el tiempo que queda", async () => {
    const pagina = await repararEnCurso({ ajustes: { intervaloAnuncioDescargaMs: 0 } });
    await descarga(pagina, 12.4 * MiB, 48 * MiB, 2.3 * MiB, 80, "");
    await descarga(pagina, 12.5 * MiB, 48 * MiB, 2.3 * MiB, 79, "");
    await pagina.waitForFunction(() => document.getElementById("anuncios").textContent === "Reparación: 12,5 MB de 48,0 MB, quedan 1 min 19 s");
    await descarga(pagina, 12.6 * MiB, 0, 2.3 * MiB, -1, "");
    await pagina.waitForFunction(() => document.getElementById("anuncios").textContent === "Reparación: 12,6 MB");
    await pagina.close();
  });
});

describe("descarga en bytes: cuándo se va", () => {
  const finales = [
    {
      nombre: "la limpieza empieza",
      terminar: (pagina) => llamarDesdeLauncher(pagina, "actualizarProgreso", 95, "Limpiando archivos no autorizados...", 0, 1, 1),
      texto: "Limpiando archivos no autorizados...",
    },
    {
      nombre: "la reparación termina",
      terminar: (pagina) =>
        pagina.evaluate(() => window.__responder("reparar_carpeta_gta", { resultado: { success: true, message: "¡Reparación y limpieza completadas!" } })),
      texto: "Reparación completada.",
    },
    {
      nombre: "la reparación falla",
      terminar: (pagina) => pagina.evaluate(() => window.__responder("reparar_carpeta_gta", { error: "conexión perdida" })),
      texto: "La reparación no se completó.",
    },
  ];
  for (const caso of finales) {
    it(`se oculta cuando ${caso.nombre}, y una llamada tardía no la trae de vuelta`, async () => {
      const pagina = await repararEnCurso();
      const rep = "#progreso-reparacion";
      await descarga(pagina, 10 * MiB, 48 * MiB, MiB, 38, "");
      // The progress calls of the restore pass come between the downloads' and leave them be.
      await llamarDesdeLauncher(pagina, "actualizarProgreso", 42, "Reparando: models/gta3.img", 0, 3, 7);
      assert.equal((await figuras(pagina)).visible, true);
      assert.equal(await pagina.textContent(`${rep} .progreso__texto`), "Reparando: models/gta3.img");
      assert.equal(await pagina.textContent(`${rep} .progreso__posicion`), "3 / 7");

      await caso.terminar(pagina);
      await pagina.waitForFunction((texto) => document.querySelector("#progreso-reparacion .progreso__texto").textContent === texto, caso.texto);
      assert.deepEqual(await figuras(pagina), { visible: false, bytes: "", velocidad: "", restante: "", reintento: "" });
      await descarga(pagina, 48 * MiB, 48 * MiB, MiB, 0, "");
      assert.equal((await figuras(pagina)).visible, false);
      sinErrores(pagina);
      await pagina.close();
    });
  }

  it("una reparación nueva empieza sin las cifras de la anterior y muestra las suyas", async () => {
    const pagina = await repararEnCurso();
    await descarga(pagina, 40 * MiB, 48 * MiB, MiB, 8, "");
    await pagina.evaluate(() => window.__responder("reparar_carpeta_gta", { resultado: { success: false, message: "Sin conexión" } }));
    await pagina.waitForSelector("#resumen-reparacion", { state: "visible" });
    await empezarReparacion(pagina, 2);
    assert.equal((await figuras(pagina)).visible, false);
    await descarga(pagina, 1 * MiB, 0, 0, -1, "");
    assert.deepEqual(await figuras(pagina), { visible: true, bytes: "1,0 MB", velocidad: "0 B/s", restante: "", reintento: "" });
    await pagina.close();
  });
});

describe("descarga en bytes: valores erróneos", () => {
  // Script texts as they could reach the page; none may throw or show what is no figure.
  const ignoradas = [
    'actualizarDescarga("12", 100, 1, 1, "")',
    "actualizarDescarga(NaN, 100, 1, 1, '')",
    "actualizarDescarga(-5, 100, 1, 1, '')",
    "actualizarDescarga(Infinity, 100, 1, 1, '')",
    "actualizarDescarga(null, 100, 1, 1, '')",
    "actualizarDescarga()",
    "actualizarDescarga({}, [], 'x', undefined, 7)",
  ];
  // A good count with doubtful companions: the count shows, the rest is left out.
  const parciales = [
    { script: 'actualizarDescarga(2048, "4096", "10", "5", "")', bytes: "2,0 KB", velocidad: "", restante: "" },
    { script: "actualizarDescarga(2048, NaN, NaN, NaN, null)", bytes: "2,0 KB", velocidad: "", restante: "" },
    { script: "actualizarDescarga(2048, -1, -3, -7, 42)", bytes: "2,0 KB", velocidad: "", restante: "" },
    { script: "actualizarDescarga(2048, 4096, 1e300, 1e300, {})", bytes: "2,0 KB de 4,0 KB", velocidad: "", restante: "" },
    { script: "actualizarDescarga(2048, 4096, Infinity, -Infinity, undefined)", bytes: "2,0 KB de 4,0 KB", velocidad: "", restante: "" },
  ];

  it("no rompen nada ni muestran basura", async () => {
    const pagina = await repararEnCurso();
    for (const script of ignoradas) {
      await pagina.evaluate(script);
      assert.equal((await figuras(pagina)).visible, false, `${script} antes de ninguna cifra`);
    }
    await descarga(pagina, 12.4 * MiB, 48 * MiB, 2.3 * MiB, 80, "");
    const buenas = await figuras(pagina);
    for (const script of ignoradas) {
      await pagina.evaluate(script);
      assert.deepEqual(await figuras(pagina), buenas, `${script} deja las cifras de antes`);
    }
    for (const caso of parciales) {
      await pagina.evaluate(caso.script);
      assert.deepEqual(await figuras(pagina), { visible: true, bytes: caso.bytes, velocidad: caso.velocidad, restante: caso.restante, reintento: "" }, caso.script);
    }
    // The existing progress is unaffected by any of it.
    await llamarDesdeLauncher(pagina, "actualizarProgreso", 42, "Reparando: data/handling.cfg", 0, 3, 7);
    assert.equal(await pagina.textContent("#progreso-reparacion .progreso__porcentaje"), "42 %");
    sinErrores(pagina);
    await pagina.close();
  });
});

describe("descarga en bytes: antes de que se vea la tarjeta", () => {
  it("una llamada durante la carga de la página se guarda y se muestra al terminar de cargar", async () => {
    const lento = await servirUI({ retener: ["/UI/js/principal.js"] });
    try {
      const pagina = await abrirPagina(entorno.navegador, lento, { esperarListo: false, guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
      await pagina.waitForFunction(() => Array.isArray(window.__zenthLlamadasPendientes));
      // Minutes of a slow load's calls: only the latest figures are kept, and the call after them
      // still finds room.
      await pagina.evaluate(() => {
        for (let i = 1; i <= 600; i++) window.actualizarDescarga(i * 1024 * 1024, 0, 1024 * 1024, -1, "");
      });
      await descarga(pagina, 5 * MiB, 20 * MiB, MiB, 15, "");
      await llamarDesdeLauncher(pagina, "actualizarProgreso", 42, "Reparando: models/gta3.img", 0, 3, 7);
      lento.soltar();
      await pagina.waitForSelector("body[data-listo='si']");
      assert.deepEqual(await figuras(pagina), { visible: true, bytes: "5,0 MB de 20,0 MB", velocidad: "1,0 MB/s", restante: "quedan 15 s", reintento: "" });
      assert.equal(await pagina.textContent("#progreso-reparacion .progreso__texto"), "Reparando: models/gta3.img");
      assert.deepEqual(pagina.erroresDePagina, []);
      await pagina.close();
    } finally {
      await lento.cerrar();
    }
  });

  it("sin reparación en curso (página recargada) las cifras se ven y la página sigue funcionando", async () => {
    const pagina = await entorno.abrir({
      guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA }, reparar_carpeta_gta: { pendiente: true } },
    });
    assert.equal(await pagina.isHidden("#progreso-reparacion"), true);
    await descarga(pagina, 5 * MiB, 20 * MiB, MiB, 15, "");
    assert.equal(await pagina.isVisible("#progreso-reparacion"), true);
    assert.equal((await figuras(pagina)).bytes, "5,0 MB de 20,0 MB");
    // The player can still start a repair of their own, which starts from a clean card.
    assert.equal(await pagina.isEnabled("#boton-reparar"), true);
    await empezarReparacion(pagina);
    assert.equal((await figuras(pagina)).visible, false);
    assert.deepEqual(pagina.erroresDePagina, []);
    await pagina.close();
  });
});

describe("descarga en bytes: actualización del launcher", () => {
  it("el aviso de la versión nueva muestra la descarga y la quita si la actualización falla", async () => {
    const pagina = await entorno.abrir({
      guion: {
        obtener_config_inicial: { resultado: CONFIG_VALIDA },
        verificar_actualizacion_launcher: { resultado: { hay_actualizacion: true, url: "https://zenth.example/launcher.exe", version: "1.0.2" } },
        actualizar_launcher_exe: { pendiente: true },
      },
    });
    await pagina.waitForSelector("#aviso-actualizacion", { state: "visible" });
    assert.equal((await figuras(pagina, ZONA_ACTUALIZACION)).visible, false);
    await pagina.click("#boton-actualizar");
    await esperarLlamada(pagina, "actualizar_launcher_exe");
    // Whose bytes they are is told by what runs: one download at a time.
    assert.equal(await pagina.isDisabled("#boton-reparar"), true, "no se repara durante la actualización");

    await descarga(pagina, 3.2 * MiB, 8.5 * MiB, 1.1 * MiB, 5, "");
    assert.deepEqual(await figuras(pagina, ZONA_ACTUALIZACION), {
      visible: true,
      bytes: "3,2 MB de 8,5 MB",
      velocidad: "1,1 MB/s",
      restante: "quedan 5 s",
      reintento: "",
    });
    assert.equal(await pagina.isHidden("#progreso-reparacion"), true, "no son bytes de la reparación");
    await captura(pagina, "22-actualizacion-descargando", { clip: { x: 0, y: 0, width: 1024, height: 160 } });

    await pagina.evaluate(() =>
      window.__responder("actualizar_launcher_exe", { resultado: { success: false, message: "La firma de la actualización no es válida." } }),
    );
    await pagina.waitForSelector("#aviso-error", { state: "visible" });
    assert.equal((await figuras(pagina, ZONA_ACTUALIZACION)).visible, false);
    assert.equal(await pagina.isEnabled("#boton-reparar"), true);
    await pagina.close();
  });

  it("durante una reparación no se puede empezar la actualización", async () => {
    const pagina = await repararEnCurso({
      guion: { verificar_actualizacion_launcher: { resultado: { hay_actualizacion: true, url: "https://zenth.example/launcher.exe", version: "1.0.2" } } },
    });
    await pagina.waitForSelector("#aviso-actualizacion", { state: "visible" });
    assert.equal(await pagina.isDisabled("#boton-actualizar"), true);
    await descarga(pagina, MiB, 2 * MiB, MiB, 1, "");
    assert.equal((await figuras(pagina, ZONA_ACTUALIZACION)).visible, false);
    assert.equal((await figuras(pagina)).visible, true);
    await pagina.close();
  });
});

describe("descarga en bytes: aspecto", () => {
  it("la tarjeta de reparación a media descarga, también en la ventana más pequeña", async () => {
    const pagina = await repararEnCurso();
    await llamarDesdeLauncher(pagina, "actualizarProgreso", 38, "Reparando: models/gta3.img", 0, 5, 12);
    await descarga(pagina, 312.4 * MiB, 845.2 * MiB, 4.6 * MiB, 116, "");
    await captura(pagina, "21-reparacion-descargando");
    await descarga(pagina, 312.4 * MiB, 845.2 * MiB, 0, -1, "Reintentando en 8 s (4 de 5)");
    await captura(pagina, "23-reparacion-reintentando", { clip: await recorte(pagina) });

    for (const reintento of ["", "Reintentando en 8 s (4 de 5)"]) {
      await pagina.setViewportSize({ width: 780, height: 560 });
      await descarga(pagina, 312.4 * MiB, 845.2 * MiB, 4.6 * MiB, 116, reintento);
      const fuera = await pagina.evaluate(() => {
        const caja = document.querySelector(".tarjeta--reparar").getBoundingClientRect();
        return [...document.querySelectorAll("#progreso-reparacion .descarga, #progreso-reparacion .descarga *")]
          .filter((e) => {
            const r = e.getBoundingClientRect();
            return r.width > 0 && (r.left < caja.left - 0.5 || r.right > caja.right + 0.5 || r.bottom > caja.bottom + 0.5);
          })
          .map((e) => e.className);
      });
      assert.deepEqual(fuera, [], `a 780 × 560 con «${reintento}»`);
    }
    sinErrores(pagina);
    await pagina.close();
  });
});

/** The repair card's box, with a margin, for a close-up. */
async function recorte(pagina) {
  const r = await pagina.$eval(".tarjeta--reparar", (e) => e.getBoundingClientRect().toJSON());
  return { x: Math.max(0, r.x - 8), y: Math.max(0, r.y - 8), width: r.width + 16, height: r.height + 16 };
}
