// The form, the bridge's arrival, the scan, the launch and the page's layout, in Chromium.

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

describe("formulario inicial", () => {
  const casos = [
    {
      nombre: "carpeta válida",
      config: CONFIG_VALIDA,
      estado: "valida",
      texto: "Carpeta válida: contiene gta_sa.exe y samp.exe.",
    },
    {
      nombre: "carpeta a la que le falta samp.exe",
      config: { playerName: "Ana", gtaPath: "/juegos/gta", pathValid: false },
      estado: "invalida",
      texto: "Carpeta no válida: debe contener gta_sa.exe y samp.exe.",
    },
    {
      nombre: "instalación nueva",
      config: { playerName: "Jugador", gtaPath: "", pathValid: false },
      estado: "vacia",
      texto: "Elige la carpeta donde están gta_sa.exe y samp.exe.",
    },
  ];
  for (const caso of casos) {
    it(`muestra lo que devuelve obtener_config_inicial: ${caso.nombre}`, async () => {
      const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: caso.config } } });
      assert.equal(await pagina.inputValue("#nombre-jugador"), caso.config.playerName);
      assert.equal(await pagina.inputValue("#carpeta-juego"), caso.config.gtaPath);
      assert.equal(await pagina.getAttribute("#carpeta-estado", "data-estado"), caso.estado);
      assert.equal(await pagina.textContent("#carpeta-estado-texto"), caso.texto);
      assert.equal(await pagina.isDisabled("#boton-jugar"), true, "jugar sin escaneo");
      assert.equal(await pagina.isEnabled("#boton-escanear"), true);
      assert.deepEqual(await llamadasDe(pagina, "obtener_config_inicial"), [[]]);
      await esperarLlamada(pagina, "verificar_actualizacion_launcher");
      if (caso.estado === "valida") await captura(pagina, "01-inicio");
      assert.deepEqual(pagina.erroresDePagina, []);
      await pagina.close();
    });
  }

  it("espera al puente cuando aparece tarde", async () => {
    const pagina = await entorno.abrir({
      guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } },
      retrasoPuenteMs: 400,
    });
    assert.equal(await pagina.inputValue("#nombre-jugador"), "Carlos_Mendez");
    assert.equal(await pagina.isHidden("#aviso-error"), true);
    await pagina.close();
  });

  it("funciona con un puente que responde a cualquier nombre de propiedad", async () => {
    const pagina = await entorno.abrir({
      guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } },
      comoProxy: true,
    });
    assert.equal(await pagina.inputValue("#nombre-jugador"), "Carlos_Mendez");
    assert.equal(await pagina.isHidden("#aviso-error"), true);
    await pagina.close();
  });

  it("avisa, sin colgarse, cuando el puente no aparece nunca", async () => {
    const pagina = await entorno.abrir({ retrasoPuenteMs: null, ajustes: { esperaPuenteMs: 300 } });
    assert.equal(await pagina.isVisible("#aviso-error"), true);
    assert.match(await pagina.textContent("#aviso-error-texto"), /No se pudo conectar con el launcher/);
    assert.equal(await pagina.isEnabled("#boton-escanear"), true);
    await pagina.close();
  });
});

describe("carpeta del juego", () => {
  it("elegir una carpeta válida la muestra y la marca como válida", async () => {
    const pagina = await entorno.abrir({
      guion: { seleccionar_carpeta_gta: { resultado: { success: true, path: "D:\\Rockstar Games\\GTA San Andreas" } } },
    });
    await pagina.click("#boton-carpeta");
    await pagina.waitForFunction(() => document.getElementById("carpeta-estado").dataset.estado === "valida");
    assert.equal(await pagina.inputValue("#carpeta-juego"), "D:\\Rockstar Games\\GTA San Andreas");
    assert.equal(await pagina.isHidden("#aviso-error"), true);
    await pagina.close();
  });

  it("una carpeta sin los dos ejecutables muestra el aviso del launcher; cancelar no muestra nada", async () => {
    const aviso =
      "⚠️ La carpeta seleccionada debe contener AMBOS archivos obligatorios juntos: 'gta_sa.exe' y 'samp.exe'.";
    const pagina = await entorno.abrir({
      guion: {
        obtener_config_inicial: { resultado: CONFIG_VALIDA },
        seleccionar_carpeta_gta: [
          { resultado: { success: false, message: aviso } },
          { resultado: { success: false, message: "Selección cancelada" } },
        ],
      },
    });
    await pagina.click("#boton-carpeta");
    await pagina.waitForSelector("#aviso-error", { state: "visible" });
    assert.equal(await pagina.textContent("#aviso-error-texto"), aviso);
    assert.equal(await pagina.inputValue("#carpeta-juego"), CONFIG_VALIDA.gtaPath, "la carpeta anterior sigue");

    await pagina.click("#boton-ocultar-error");
    await pagina.click("#boton-carpeta");
    await esperarLlamada(pagina, "seleccionar_carpeta_gta", 2);
    await pagina.waitForFunction(() => !document.getElementById("boton-carpeta").disabled);
    assert.equal(await pagina.isHidden("#aviso-error"), true);
    await pagina.close();
  });
});

describe("escaneo y partida", () => {
  it("el progreso se ve con su texto y posición, y solo un escaneo superado habilita jugar", async () => {
    const pagina = await entorno.abrir({
      guion: {
        obtener_config_inicial: { resultado: CONFIG_VALIDA },
        lanzar_juego: { pendiente: true },
      },
    });
    await pagina.fill("#nombre-jugador", "  Carlos_Mendez  ");
    await pagina.click("#boton-escanear");
    await esperarLlamada(pagina, "iniciar_escaneo_gta");
    assert.deepEqual(await llamadasDe(pagina, "iniciar_escaneo_gta"), [["C:\\Juegos\\GTA San Andreas", "Carlos_Mendez"]]);
    for (const boton of ["#boton-escanear", "#boton-reparar", "#boton-carpeta", "#boton-jugar"]) {
      assert.equal(await pagina.isDisabled(boton), true, `${boton} durante el escaneo`);
    }

    await llamarDesdeLauncher(pagina, "actualizarProgreso", 4, "Verificando: models/gta3.img", 0, 12, 250);
    await llamarDesdeLauncher(pagina, "actualizarProgreso", 57, "Verificando: data/script/main.scm", 0, 145, 250);
    const progreso = "#progreso-escaneo";
    assert.equal(await pagina.textContent(`${progreso} .progreso__texto`), "Verificando: data/script/main.scm");
    assert.equal(await pagina.textContent(`${progreso} .progreso__posicion`), "145 / 250");
    assert.equal(await pagina.textContent(`${progreso} .progreso__porcentaje`), "57 %");
    assert.equal(await pagina.getAttribute(`${progreso} [role=progressbar]`, "aria-valuenow"), "57");
    assert.equal(await pagina.getAttribute("#anuncios", "aria-live"), "polite");
    await pagina.waitForFunction(() => document.getElementById("anuncios").textContent === "Escaneo: 57 %");
    assert.equal(await pagina.isDisabled("#boton-jugar"), true, "progreso al 57 % no basta");
    await captura(pagina, "02-escaneo-en-curso");

    await llamarDesdeLauncher(pagina, "actualizarProgreso", 100, "Verificando: samp.exe", 0, 250, 250);
    await llamarDesdeLauncher(pagina, "mostrarResultadosExitosos");
    assert.equal(await pagina.isEnabled("#boton-jugar"), true);
    assert.equal(await pagina.isEnabled("#boton-escanear"), true);
    assert.equal(await pagina.getAttribute("#resultado-escaneo", "data-estado"), "exito");
    assert.equal(await pagina.evaluate(() => document.activeElement.id), "boton-jugar");
    await captura(pagina, "03-escaneo-superado");

    await pagina.click("#boton-jugar");
    await esperarLlamada(pagina, "lanzar_juego");
    assert.deepEqual(await llamadasDe(pagina, "lanzar_juego"), [["Carlos_Mendez"]]);
    assert.equal(await pagina.isDisabled("#boton-jugar"), true, "jugar mientras arranca");
    assert.equal(await pagina.isDisabled("#boton-escanear"), true);

    // A successful launch asks for a reload before lanzar_juego answers, yet in the real window the
    // answer may reach the page first: answer, then reload.
    await Promise.all([
      pagina.waitForEvent("load"),
      pagina.evaluate(() => {
        window.__responder("lanzar_juego", { resultado: { success: true, message: "Juego iniciado correctamente" } });
        setTimeout(() => location.reload(), 0);
      }),
    ]);
    await pagina.waitForSelector("body[data-listo='si']");
    assert.deepEqual(await llamadasDe(pagina, "obtener_config_inicial"), [[]]);
    assert.equal(await pagina.inputValue("#nombre-jugador"), "Carlos_Mendez");
    assert.equal(await pagina.inputValue("#carpeta-juego"), CONFIG_VALIDA.gtaPath);
    assert.equal(await pagina.isVisible("#aviso-info"), true);
    assert.match(await pagina.textContent("#aviso-info-texto"), /Juego iniciado/);
    assert.equal(await pagina.isDisabled("#boton-jugar"), true, "tras recargar hace falta un escaneo nuevo");
    await captura(pagina, "04-tras-lanzar");

    // The monitor closes the game: the note that it watches the game goes, the notice shows.
    await llamarDesdeLauncher(pagina, "mostrarArchivoBaneado", "Anti-Cheat Activo", "",
      "Se detectó un archivo no autorizado en plena partida: cheat.asi");
    assert.equal(await pagina.isVisible("#aviso-info"), false);
    assert.equal(await pagina.textContent("#dialogo-aviso-titulo"), "Anti-Cheat Activo");
    assert.deepEqual(pagina.erroresDePagina, []);
    await pagina.close();
  });

  it("un lanzamiento rechazado por el launcher muestra su mensaje y deja la página usable", async () => {
    const pagina = await entorno.abrir({
      guion: {
        obtener_config_inicial: { resultado: CONFIG_VALIDA },
        lanzar_juego: [
          { resultado: { success: false, message: "No se encontró samp.exe en C:\\Juegos\\GTA San Andreas\\samp.exe" } },
          { resultado: { success: false, message: "Juego no verificado." } },
        ],
      },
    });
    await pagina.click("#boton-escanear");
    await esperarLlamada(pagina, "iniciar_escaneo_gta");
    await llamarDesdeLauncher(pagina, "mostrarResultadosExitosos");

    await pagina.click("#boton-jugar");
    await pagina.waitForSelector("#aviso-error", { state: "visible" });
    assert.equal(await pagina.textContent("#aviso-error-texto"), "No se encontró samp.exe en C:\\Juegos\\GTA San Andreas\\samp.exe");
    assert.equal(await pagina.isEnabled("#boton-jugar"), true, "el escaneo sigue valiendo");

    await pagina.click("#boton-jugar");
    await pagina.waitForFunction(() => document.getElementById("aviso-error-texto").textContent === "Juego no verificado.");
    await pagina.waitForFunction(() => !document.getElementById("boton-escanear").disabled);
    assert.equal(await pagina.isDisabled("#boton-jugar"), true, "el launcher pide un escaneo nuevo");
    await pagina.close();
  });

  it("no escanea sin nombre ni carpeta", async () => {
    const pagina = await entorno.abrir({
      guion: { obtener_config_inicial: { resultado: { playerName: "", gtaPath: "", pathValid: false } } },
    });
    await pagina.click("#boton-escanear");
    assert.equal(await pagina.textContent("#aviso-error-titulo"), "Falta tu nombre de jugador");
    assert.equal(await pagina.evaluate(() => document.activeElement.id), "nombre-jugador");
    await pagina.fill("#nombre-jugador", "Ana");
    await pagina.click("#boton-escanear");
    assert.equal(await pagina.textContent("#aviso-error-titulo"), "Falta la carpeta del juego");
    assert.deepEqual(await llamadasDe(pagina, "iniciar_escaneo_gta"), []);
    await pagina.close();
  });

  it("un escaneo del que el launcher no vuelve a hablar no bloquea la página", async () => {
    const pagina = await entorno.abrir({
      guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } },
      ajustes: { silencioEscaneoMs: 300 },
    });
    await pagina.click("#boton-escanear");
    await esperarLlamada(pagina, "iniciar_escaneo_gta");
    await pagina.waitForFunction(() => !document.getElementById("boton-escanear").disabled, null, { timeout: 5000 });
    assert.equal(await pagina.getAttribute("#resultado-escaneo", "data-estado"), "fallo");
    assert.equal(await pagina.isDisabled("#boton-jugar"), true);
    await pagina.close();
  });

  it("el progreso de un escaneo anterior a una recarga se sigue mostrando", async () => {
    const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
    await llamarDesdeLauncher(pagina, "actualizarProgreso", 20, "Verificando: anim/ped.ifp", 0, 5, 25);
    assert.equal(await pagina.textContent("#progreso-escaneo .progreso__posicion"), "5 / 25");
    assert.equal(await pagina.isDisabled("#boton-escanear"), true);
    await llamarDesdeLauncher(pagina, "mostrarResultadosExitosos");
    assert.equal(await pagina.isEnabled("#boton-jugar"), true);
    await pagina.close();
  });
});

describe("teclado, cierre y diseño", () => {
  it("se maneja con el teclado: Intro en el nombre escanea y el foco se ve", async () => {
    const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
    await pagina.focus("#nombre-jugador");
    await pagina.keyboard.press("End");
    await pagina.keyboard.type("_II");
    await pagina.keyboard.press("Enter");
    await esperarLlamada(pagina, "iniciar_escaneo_gta");
    assert.deepEqual(await llamadasDe(pagina, "iniciar_escaneo_gta"), [[CONFIG_VALIDA.gtaPath, "Carlos_Mendez_II"]]);
    await llamarDesdeLauncher(pagina, "mostrarResultadosExitosos");

    await pagina.focus("#nombre-jugador");
    await pagina.keyboard.press("Tab");
    assert.equal(await pagina.evaluate(() => document.activeElement.id), "carpeta-juego");
    await pagina.keyboard.press("Tab");
    const foco = await pagina.evaluate(() => {
      const e = document.activeElement;
      const estilo = getComputedStyle(e);
      return { id: e.id, contorno: estilo.outlineStyle, ancho: parseFloat(estilo.outlineWidth) };
    });
    assert.deepEqual(foco, { id: "boton-carpeta", contorno: "solid", ancho: 3 });
    await captura(pagina, "05-foco-teclado");
    await pagina.close();
  });

  it("el botón de cerrar llama a cerrar_app", async () => {
    const pagina = await entorno.abrir();
    await pagina.click("#boton-cerrar");
    await esperarLlamada(pagina, "cerrar_app");
    assert.deepEqual(await llamadasDe(pagina, "cerrar_app"), [[]]);
    await pagina.close();
  });

  it("nombres, rutas y mensajes muy largos no rompen el diseño", async () => {
    const largo = (base, n) => base.repeat(Math.ceil(n / base.length)).slice(0, n);
    const pagina = await entorno.abrir({
      guion: {
        obtener_config_inicial: {
          resultado: {
            playerName: largo("Nombre_Larguisimo_", 300),
            gtaPath: "C:\\" + largo("Carpeta Con Un Nombre Muy Largo\\", 400),
            pathValid: true,
          },
        },
      },
    });
    await llamarDesdeLauncher(pagina, "mostrarMensajeNoRegistrado", largo("MensajeSinEspaciosDelServicioWeb", 1500));
    await llamarDesdeLauncher(pagina, "actualizarProgreso", 40, "Verificando: " + largo("modloader/carpeta_profunda/", 500), 0, 2, 5);
    const medidas = await pagina.evaluate(() => {
      const fuera = [...document.querySelectorAll("body *")].filter((e) => {
        const r = e.getBoundingClientRect();
        return r.width > 0 && r.right > window.innerWidth + 0.5 && !e.closest(".sprite, .solo-lector");
      });
      return {
        anchoDocumento: document.documentElement.scrollWidth,
        anchoVentana: window.innerWidth,
        fuera: fuera.map((e) => e.id || e.className),
      };
    });
    assert.ok(medidas.anchoDocumento <= medidas.anchoVentana, JSON.stringify(medidas));
    assert.deepEqual(medidas.fuera, []);
    await captura(pagina, "06-textos-largos");

    await llamarDesdeLauncher(pagina, "mostrarArchivoBaneado", "Anti-Cheat Activo", "", largo("Archivo prohibido: cleo/", 3000));
    const caja = await pagina.$eval("#dialogo-aviso .dialogo__caja", (e) => {
      const r = e.getBoundingClientRect();
      return { arriba: r.top, abajo: r.bottom, izquierda: r.left, derecha: r.right, alto: window.innerHeight, ancho: window.innerWidth };
    });
    assert.ok(caja.arriba >= 0 && caja.abajo <= caja.alto && caja.izquierda >= 0 && caja.derecha <= caja.ancho, JSON.stringify(caja));
    assert.equal(await pagina.isVisible("#dialogo-aviso-aceptar"), true, "el botón del aviso sigue a la vista");
    await captura(pagina, "07-aviso-largo");
    await pagina.close();
  });

  it("en la ventana más pequeña (780 × 560) nada se sale de su barra o su tarjeta", async () => {
    const pagina = await entorno.abrir({ guion: { obtener_config_inicial: { resultado: CONFIG_VALIDA } } });
    await pagina.setViewportSize({ width: 780, height: 560 });
    const medidas = await pagina.evaluate(() => {
      const sobresale = (e, caja) => {
        const r = e.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && (r.right > caja.right + 0.5 || r.left < caja.left - 0.5 || r.top < caja.top - 0.5 || r.bottom > caja.bottom + 0.5);
      };
      const fuera = [];
      for (const caja of document.querySelectorAll(".barra, .tarjeta, .portada"))
        for (const e of caja.querySelectorAll("*"))
          if (!e.closest(".sprite, .solo-lector") && sobresale(e, caja.getBoundingClientRect())) fuera.push(e.id || e.getAttribute("class"));
      const vista = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
      const ocultas = ["#nombre-jugador", "#carpeta-juego", "#boton-escanear", "#boton-jugar", "#boton-reparar", "#estado-servidor"]
        .filter((s) => sobresale(document.querySelector(s), vista));
      return { fuera, ocultas, anchoDocumento: document.documentElement.scrollWidth };
    });
    assert.deepEqual(medidas.fuera, []);
    assert.deepEqual(medidas.ocultas, []);
    assert.ok(medidas.anchoDocumento <= 780, JSON.stringify(medidas));
    await captura(pagina, "09-ventana-minima");
    await pagina.close();
  });

  it("maximizada aprovecha la ventana", async () => {
    const pagina = await entorno.abrir({
      guion: {
        obtener_config_inicial: { resultado: CONFIG_VALIDA },
        verificar_actualizacion_launcher: { resultado: { hay_actualizacion: true, url: "https://zenth.example/launcher.exe", version: "1.0.2" } },
      },
    });
    await pagina.setViewportSize({ width: 1920, height: 1040 });
    await pagina.click("#boton-escanear");
    await llamarDesdeLauncher(pagina, "actualizarProgreso", 71, "Verificando: models/txd/loadscs.txd", 0, 5, 7);
    await pagina.waitForSelector("#aviso-actualizacion", { state: "visible" });
    const anchoPrincipal = await pagina.$eval(".contenido", (e) => e.getBoundingClientRect().width);
    assert.ok(anchoPrincipal > 1200, `ancho del contenido ${anchoPrincipal}`);
    await captura(pagina, "08-maximizada");
    await pagina.close();
  });
});
