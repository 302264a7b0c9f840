// What the page tells the player about the files the repair removes: they go to the trash, where
// they can be taken back, and are deleted only where no trash can keep them.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { CONFIG_VALIDA, captura, entornoDePagina } from "./soporte.mjs";

const entorno = entornoDePagina();

const NOTA_PAPELERA =
  "Lo quitado está en la Papelera de reciclaje (en Linux, en la papelera del escritorio): ábrela para " +
  "recuperar lo que quieras. Solo se borró del todo lo que ninguna papelera podía guardar.";

// Wordings that would tell the player the files are simply destroyed.
const DICE_QUE_SE_PIERDEN = [/se perder/i, /borra los no permitidos/i, /se borrarán los archivos/i];

function sinPerdidas(texto, donde) {
  for (const patron of DICE_QUE_SE_PIERDEN) assert.doesNotMatch(texto, patron, donde);
}

describe("reparación y papelera", () => {
  it("la tarjeta y la confirmación dicen adónde van los archivos y cómo recuperarlos", async () => {
    const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
    const sub = await pagina.textContent(".tarjeta--reparar .tarjeta__sub");
    assert.equal(sub, "Restaura los archivos oficiales; el resto va a la papelera.");

    await pagina.click("#boton-reparar");
    await pagina.waitForFunction(() => document.getElementById("dialogo-confirmar").open);
    const mensaje = await pagina.textContent("#dialogo-confirmar-mensaje");
    assert.equal(
      mensaje,
      "Se descargarán de nuevo los archivos oficiales que falten o estén modificados. Los archivos no " +
        "autorizados, mods incluidos, se enviarán a la Papelera de reciclaje (en Linux, a la papelera del " +
        "escritorio): desde ahí podrás recuperar el que quieras. Solo se borrarán del todo donde no haya " +
        "papelera que pueda guardarlos, como una memoria USB o una unidad de red en Windows.",
    );
    sinPerdidas(sub, "tarjeta");
    sinPerdidas(mensaje, "confirmación");
    // The longer text must still fit its dialog at the page's size, buttons in view.
    const caja = await pagina.$eval("#dialogo-confirmar .dialogo__caja", (c) => {
      const r = c.getBoundingClientRect();
      return { abajo: r.bottom, alto: window.innerHeight };
    });
    assert.ok(caja.abajo <= caja.alto, `la confirmación cabe en la ventana (${caja.abajo} > ${caja.alto})`);
    assert.equal(await pagina.isVisible("#dialogo-confirmar-aceptar"), true);
    assert.deepEqual(pagina.erroresDePagina, []);
    await pagina.close();
  });

  // The launcher's lines are shown as sent; the page's own note follows them only when something
  // was removed.
  const casos = [
    {
      nombre: "con archivos quitados",
      exito: true,
      lineas: ["¡Reparación y limpieza completadas!", "✨ Archivos restaurados: 1", "🧹 Archivos ilegales/basura eliminados: 2"],
      nota: true,
    },
    {
      nombre: "con archivos quitados y omitidos",
      exito: true,
      lineas: [
        "¡Reparación y limpieza completadas!",
        "✨ Archivos restaurados: 0",
        "🧹 Archivos ilegales/basura eliminados: 12",
        "⚠️ Omitidos por estar en uso: 1",
      ],
      nota: true,
    },
    {
      nombre: "sin nada quitado",
      exito: true,
      lineas: ["¡Reparación y limpieza completadas!", "✨ Archivos restaurados: 3", "🧹 Archivos ilegales/basura eliminados: 0"],
      nota: false,
    },
    { nombre: "fallida", exito: false, lineas: ["Error al conectar con la base de datos de archivos."], nota: false },
  ];
  for (const caso of casos) {
    it(`el resumen ${caso.nombre}`, async () => {
      const pagina = await entorno.abrir({
        guion: {
          obtener_config_inicial: { resultado: CONFIG_VALIDA },
          reparar_carpeta_gta: { resultado: { success: caso.exito, message: caso.lineas.join("\n") } },
        },
      });
      await pagina.click("#boton-reparar");
      await pagina.waitForFunction(() => document.getElementById("dialogo-confirmar").open);
      await pagina.click("#dialogo-confirmar-aceptar");
      await pagina.waitForSelector("#resumen-reparacion", { state: "visible" });
      const lineas = await pagina.$$eval("#resumen-reparacion li", (items) => items.map((li) => li.textContent));
      assert.deepEqual(lineas, caso.nota ? [...caso.lineas, NOTA_PAPELERA] : caso.lineas);
      if (caso.nota && caso.lineas.length === 3) await captura(pagina, "21-reparacion-papelera");
      await pagina.close();
    });
  }

  it("las instrucciones de la demo dicen que cheat.asi va a la papelera", () => {
    const demo = readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "scripts", "demo.sh"), "utf8");
    const paso = demo.split("\n").findIndex((l) => l.startsWith('4. "Reparar":'));
    assert.notEqual(paso, -1, "la demo tiene su paso de reparar");
    const texto = demo.split("\n").slice(paso, paso + 3).join(" ");
    assert.match(texto, /envía cheat\.asi a la papelera del\s+escritorio, de donde puedes recuperarlo/);
    assert.match(texto, /solo se borra del todo si no hay papelera/);
    assert.doesNotMatch(texto, /borra cheat\.asi/);
  });
});
