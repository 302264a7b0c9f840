// The launcher page: the player's form, the scan, the launch, the repair, the music and the update.
// Everything reaches the launcher through `llamar` (window.launcher); everything the launcher or the
// web service says is written into the page as text, never as HTML.

import { ajuste } from "./ajustes.js";
import { anunciar } from "./anuncios.js";
import { Descarga } from "./descarga.js";
import { AvisosModales, Confirmacion } from "./dialogos.js";
import { vigilarEstadoServidor } from "./estado_servidor.js";
import { Progreso } from "./progreso.js";
import { esperarLauncher, llamar, textoDeError } from "./puente.js";

const $ = (id) => document.getElementById(id);

const el = {
  formulario: $("formulario"),
  nombre: $("nombre-jugador"),
  carpeta: $("carpeta-juego"),
  carpetaEstado: $("carpeta-estado"),
  carpetaEstadoTexto: $("carpeta-estado-texto"),
  botonCarpeta: $("boton-carpeta"),
  botonEscanear: $("boton-escanear"),
  botonJugar: $("boton-jugar"),
  botonReparar: $("boton-reparar"),
  botonMusica: $("boton-musica"),
  textoMusica: $("texto-musica"),
  botonCerrar: $("boton-cerrar"),
  enlaceRegistros: $("enlace-registros"),
  estadoServidor: $("estado-servidor"),
  estadoServidorTexto: $("estado-servidor-texto"),
  resultado: $("resultado-escaneo"),
  resultadoTexto: $("resultado-escaneo-texto"),
  resultadoIcono: document.querySelector("#resultado-escaneo use"),
  resumenReparacion: $("resumen-reparacion"),
  avisoError: $("aviso-error"),
  avisoErrorTitulo: $("aviso-error-titulo"),
  avisoErrorTexto: $("aviso-error-texto"),
  botonOcultarError: $("boton-ocultar-error"),
  avisoInfo: $("aviso-info"),
  avisoInfoTexto: $("aviso-info-texto"),
  botonOcultarInfo: $("boton-ocultar-info"),
  avisoActualizacion: $("aviso-actualizacion"),
  versionNueva: $("version-nueva"),
  textoVersion: $("texto-version"),
  botonActualizar: $("boton-actualizar"),
  pasos: {
    nombre: $("paso-nombre"),
    carpeta: $("paso-carpeta"),
    escaneo: $("paso-escaneo"),
    jugar: $("paso-jugar"),
  },
};

const progresoEscaneo = new Progreso($("progreso-escaneo"), "Escaneo");
const progresoReparacion = new Progreso($("progreso-reparacion"), "Reparación");
const descargaActualizacion = new Descarga($("descarga-actualizacion"), "Actualización");
const avisos = new AvisosModales();
const confirmacion = new Confirmacion();

// What survives a reload of the page within one run of the launcher (a launch reloads the page).
const MEMORIA = {
  musica: "zenth.musicaActiva",
  lanzamiento: "zenth.lanzamientoIniciado",
};

function leerMemoria(clave) {
  try {
    return window.sessionStorage.getItem(clave);
  } catch {
    return null;
  }
}

function escribirMemoria(clave, valor) {
  try {
    if (valor === null) window.sessionStorage.removeItem(clave);
    else window.sessionStorage.setItem(clave, valor);
  } catch {
    // Without storage the page only forgets across reloads.
  }
}

const estado = {
  // The long piece of work under way, if any: "carpeta", "escaneo", "reparacion", "lanzamiento".
  trabajo: null,
  // The page enables play only after it has seen a scan pass for the folder it shows.
  escaneoSuperado: false,
  // "valida", "invalida" or "vacia".
  carpeta: "vacia",
  // The launcher starts its music playing; only the page's toggle changes that.
  musicaActiva: leerMemoria(MEMORIA.musica) !== "no",
  cambiandoMusica: false,
  actualizando: false,
  vigilanciaEscaneo: 0,
  // Where the keyboard's focus was when the current work started.
  focoAlEmpezar: null,
};

// --- Banners ----------------------------------------------------------------------------------

function mostrarError(titulo, texto) {
  el.avisoErrorTitulo.textContent = titulo;
  el.avisoErrorTexto.textContent = texto;
  el.avisoErrorTexto.hidden = texto === "";
  el.avisoError.hidden = false;
}

function ocultarError() {
  el.avisoError.hidden = true;
  el.avisoErrorTitulo.textContent = "";
  el.avisoErrorTexto.textContent = "";
}

function mostrarInfo(texto) {
  el.avisoInfoTexto.textContent = texto;
  el.avisoInfo.hidden = false;
}

function ocultarInfo() {
  el.avisoInfo.hidden = true;
}

/** A call to the launcher that failed outright: shown in the banner; the page stays usable. */
function mostrarFallo(accion, error) {
  mostrarError(`No se pudo ${accion}`, textoDeError(error));
}

// --- Controls ---------------------------------------------------------------------------------

function refrescarControles() {
  const ocupado = estado.trabajo !== null;
  el.botonCarpeta.disabled = ocupado;
  el.botonEscanear.disabled = ocupado;
  // The launcher's byte progress does not say whose download it is: the repair and the update
  // never download at the same time.
  el.botonReparar.disabled = ocupado || estado.actualizando;
  el.botonJugar.disabled = ocupado || !estado.escaneoSuperado;
  el.botonMusica.disabled = estado.cambiandoMusica;
  el.botonActualizar.disabled = estado.actualizando || estado.trabajo === "reparacion";
  el.botonEscanear.setAttribute("aria-busy", String(estado.trabajo === "escaneo"));
  el.botonReparar.setAttribute("aria-busy", String(estado.trabajo === "reparacion"));
  el.botonJugar.setAttribute("aria-busy", String(estado.trabajo === "lanzamiento"));
  el.botonEscanear.parentElement.dataset.listo = estado.escaneoSuperado ? "si" : "no";
  refrescarPasos();
}

const TEXTO_PASO = {
  hecho: "completado",
  listo: "disponible",
  activo: "en curso",
  fallo: "con problemas",
  pendiente: "pendiente",
};

function refrescarPasos() {
  const marcar = (paso, valor) => {
    if (paso.dataset.estado === valor) return;
    paso.dataset.estado = valor;
    // The colours say it to the eye; this says it to screen readers.
    let texto = paso.querySelector(".paso__estado");
    if (!texto) {
      texto = document.createElement("span");
      texto.className = "paso__estado solo-lector";
      paso.append(texto);
    }
    texto.textContent = `: ${TEXTO_PASO[valor]}`;
    if (valor === "activo") paso.setAttribute("aria-current", "step");
    else paso.removeAttribute("aria-current");
  };
  marcar(el.pasos.nombre, el.nombre.value.trim() ? "hecho" : "pendiente");
  marcar(el.pasos.carpeta, estado.carpeta === "valida" ? "hecho" : estado.carpeta === "invalida" ? "fallo" : "pendiente");
  marcar(
    el.pasos.escaneo,
    estado.escaneoSuperado ? "hecho" : estado.trabajo === "escaneo" ? "activo" : el.resultado.dataset.estado === "fallo" ? "fallo" : "pendiente",
  );
  marcar(el.pasos.jugar, estado.trabajo === "lanzamiento" ? "activo" : estado.escaneoSuperado ? "listo" : "pendiente");
}

function empezarTrabajo(trabajo) {
  estado.trabajo = trabajo;
  estado.focoAlEmpezar = document.activeElement;
  refrescarControles();
}

function terminarTrabajo(trabajo) {
  if (estado.trabajo === trabajo) estado.trabajo = null;
  refrescarControles();
  if (trabajo === "carga") return;
  // Disabling the button that had the keyboard's focus leaves the focus nowhere: give it back to
  // that button, or to the next sensible step.
  const activo = document.activeElement;
  if (activo === null || activo === document.body || activo.disabled) {
    const previo = estado.focoAlEmpezar;
    const destino =
      previo && previo !== document.body && document.contains(previo) && !previo.disabled
        ? previo
        : estado.escaneoSuperado
          ? el.botonJugar
          : el.botonEscanear;
    if (!destino.disabled) destino.focus();
  }
}

function ponerResultado(estadoResultado, texto, icono) {
  el.resultado.dataset.estado = estadoResultado;
  el.resultadoTexto.textContent = texto;
  el.resultadoIcono.setAttribute("href", `#${icono}`);
  refrescarPasos();
}

// --- Game folder ------------------------------------------------------------------------------

function ponerCarpeta(ruta, valida) {
  el.carpeta.value = ruta;
  el.carpeta.title = ruta;
  if (!ruta) {
    estado.carpeta = "vacia";
    el.carpetaEstadoTexto.textContent = "Elige la carpeta donde están gta_sa.exe y samp.exe.";
  } else if (valida) {
    estado.carpeta = "valida";
    el.carpetaEstadoTexto.textContent = "Carpeta válida: contiene gta_sa.exe y samp.exe.";
  } else {
    estado.carpeta = "invalida";
    el.carpetaEstadoTexto.textContent = "Carpeta no válida: debe contener gta_sa.exe y samp.exe.";
  }
  el.carpetaEstado.dataset.estado = estado.carpeta;
  refrescarPasos();
}

async function elegirCarpeta() {
  if (estado.trabajo) return;
  empezarTrabajo("carpeta");
  try {
    const r = await llamar("seleccionar_carpeta_gta");
    if (r && r.success === true && typeof r.path === "string") {
      const cambio = r.path !== el.carpeta.value;
      ponerCarpeta(r.path, true);
      ocultarError();
      if (cambio) olvidarEscaneo("Carpeta nueva: verifícala antes de jugar.");
      anunciar("Carpeta seleccionada.");
    } else {
      const mensaje = r && typeof r.message === "string" ? r.message : "No se pudo elegir la carpeta.";
      if (mensaje === "Selección cancelada") anunciar(mensaje);
      else mostrarError("Carpeta no válida", mensaje);
    }
  } catch (error) {
    mostrarFallo("elegir la carpeta", error);
  } finally {
    terminarTrabajo("carpeta");
  }
}

// --- Scan -------------------------------------------------------------------------------------

function olvidarEscaneo(texto) {
  if (!estado.escaneoSuperado) return;
  estado.escaneoSuperado = false;
  ponerResultado("ninguno", texto, "i-info");
  progresoEscaneo.reiniciar("Pulsa «Verificar y escanear» para comprobar tu carpeta.", "inactivo");
  refrescarControles();
}

function vigilarEscaneo() {
  clearTimeout(estado.vigilanciaEscaneo);
  if (estado.trabajo !== "escaneo") return;
  estado.vigilanciaEscaneo = setTimeout(() => {
    if (estado.trabajo !== "escaneo") return;
    terminarEscaneo(
      "fallo",
      "El escaneo se detuvo sin respuesta del launcher. Comprueba que la carpeta existe e inténtalo de nuevo.",
      "El escaneo no terminó.",
    );
  }, ajuste("silencioEscaneoMs"));
}

function terminarEscaneo(resultado, textoResultado, textoProgreso) {
  clearTimeout(estado.vigilanciaEscaneo);
  if (resultado === "exito") {
    estado.escaneoSuperado = true;
    progresoEscaneo.terminar(textoProgreso, "exito", 100);
    ponerResultado("exito", textoResultado, "i-ok");
  } else {
    estado.escaneoSuperado = false;
    progresoEscaneo.terminar(textoProgreso, "fallo");
    ponerResultado("fallo", textoResultado, "i-alerta");
  }
  anunciar(textoResultado);
  terminarTrabajo("escaneo");
}

function validarFormulario() {
  const nombre = el.nombre.value.trim();
  if (!nombre) {
    mostrarError("Falta tu nombre de jugador", "Escribe el nombre con el que estás registrado en la comunidad.");
    el.nombre.focus();
    return null;
  }
  // The launcher stores the name without surrounding spaces; show it as it will be kept.
  el.nombre.value = nombre;
  const carpeta = el.carpeta.value;
  if (!carpeta) {
    mostrarError("Falta la carpeta del juego", "Elige la carpeta de GTA San Andreas antes de verificar.");
    el.botonCarpeta.focus();
    return null;
  }
  return { nombre, carpeta };
}

async function escanear() {
  if (estado.trabajo) return;
  const datos = validarFormulario();
  if (!datos) return;
  ocultarError();
  ocultarInfo();
  estado.escaneoSuperado = false;
  ponerResultado("curso", "Verificando tu cuenta y tu carpeta…", "i-escudo");
  progresoEscaneo.reiniciar("Conectando con el servidor de la comunidad…");
  // The launcher may report before its answer arrives, so the scan counts as running already.
  empezarTrabajo("escaneo");
  try {
    const iniciado = await llamar("iniciar_escaneo_gta", datos.carpeta, datos.nombre);
    if (iniciado !== true && estado.trabajo === "escaneo") {
      terminarEscaneo("fallo", "El launcher no pudo iniciar el escaneo.", "Escaneo no iniciado.");
      return;
    }
    vigilarEscaneo();
  } catch (error) {
    if (estado.trabajo === "escaneo") terminarEscaneo("fallo", "El escaneo no pudo empezar.", "Escaneo no iniciado.");
    mostrarFallo("iniciar el escaneo", error);
  }
}

// --- Launch -----------------------------------------------------------------------------------

async function jugar() {
  if (estado.trabajo || !estado.escaneoSuperado) return;
  const nombre = el.nombre.value.trim();
  if (!nombre) {
    mostrarError("Falta tu nombre de jugador", "Escribe el nombre con el que estás registrado en la comunidad.");
    el.nombre.focus();
    return;
  }
  ocultarError();
  empezarTrabajo("lanzamiento");
  ponerResultado("curso", "Iniciando el juego…", "i-jugar");
  // A successful launch reloads the page before the call answers; the reloaded page learns of
  // it from this mark.
  escribirMemoria(MEMORIA.lanzamiento, String(Date.now()));
  try {
    const r = await llamar("lanzar_juego", nombre);
    // The launcher asks for the reload before it answers, but the answer may still arrive first:
    // after a success the mark stays for the reloaded page.
    if (!(r && r.success === true)) escribirMemoria(MEMORIA.lanzamiento, null);
    if (r && r.success === true) {
      ponerResultado("exito", typeof r.message === "string" && r.message ? r.message : "Juego iniciado.", "i-ok");
    } else {
      const mensaje = r && typeof r.message === "string" ? r.message : "El launcher no pudo iniciar el juego.";
      if (mensaje === "Juego no verificado.") {
        estado.escaneoSuperado = false;
        ponerResultado("fallo", "El launcher pide verificar la carpeta de nuevo.", "i-alerta");
      } else {
        ponerResultado("exito", "Carpeta verificada. Puedes volver a intentarlo.", "i-ok");
      }
      mostrarError("No se pudo iniciar el juego", mensaje);
    }
  } catch (error) {
    escribirMemoria(MEMORIA.lanzamiento, null);
    ponerResultado("exito", "Carpeta verificada. Puedes volver a intentarlo.", "i-ok");
    mostrarFallo("iniciar el juego", error);
  } finally {
    terminarTrabajo("lanzamiento");
  }
}

// --- Repair -----------------------------------------------------------------------------------

// The launcher's summary counts what went to the trash and what had to be deleted alike; the page
// says where to look for a file the player wants back.
const LINEA_ELIMINADOS = "🧹 Archivos ilegales/basura eliminados: ";
const NOTA_PAPELERA =
  "Lo quitado está en la Papelera de reciclaje (en Linux, en la papelera del escritorio): ábrela para " +
  "recuperar lo que quieras. Solo se borró del todo lo que ninguna papelera podía guardar.";

function mostrarResumen(mensaje, fallo) {
  el.resumenReparacion.replaceChildren();
  let quitados = 0;
  for (const linea of mensaje.split("\n")) {
    const item = document.createElement("li");
    item.textContent = linea;
    el.resumenReparacion.append(item);
    if (linea.startsWith(LINEA_ELIMINADOS)) quitados = Number(linea.slice(LINEA_ELIMINADOS.length)) || 0;
  }
  if (quitados > 0) {
    const nota = document.createElement("li");
    nota.className = "resumen__nota";
    nota.textContent = NOTA_PAPELERA;
    el.resumenReparacion.append(nota);
  }
  el.resumenReparacion.dataset.estado = fallo ? "fallo" : "exito";
  el.resumenReparacion.hidden = false;
}

async function reparar() {
  if (estado.trabajo) return;
  const carpeta = el.carpeta.value;
  if (!carpeta) {
    mostrarError("Falta la carpeta del juego", "Elige la carpeta de GTA San Andreas antes de repararla.");
    el.botonCarpeta.focus();
    return;
  }
  const aceptada = await confirmacion.preguntar({
    titulo: "¿Reparar la carpeta del juego?",
    mensaje:
      "Se descargarán de nuevo los archivos oficiales que falten o estén modificados. Los archivos no " +
      "autorizados, mods incluidos, se enviarán a la Papelera de reciclaje (en Linux, a la papelera del " +
      "escritorio): desde ahí podrás recuperar el que quieras. Solo se borrarán del todo donde no haya " +
      "papelera que pueda guardarlos, como una memoria USB o una unidad de red en Windows.",
    aceptar: "Reparar",
    cancelar: "Cancelar",
  });
  if (!aceptada || estado.trabajo) return;
  ocultarError();
  el.resumenReparacion.hidden = true;
  progresoReparacion.reiniciar("Obteniendo la lista de archivos oficiales…");
  empezarTrabajo("reparacion");
  try {
    const r = await llamar("reparar_carpeta_gta", carpeta);
    const mensaje = r && typeof r.message === "string" ? r.message : "";
    if (r && r.success === true) {
      progresoReparacion.terminar("Reparación completada.", "exito", 100);
      mostrarResumen(mensaje || "Reparación completada.", false);
      // The folder has changed under the last scan; only a new scan says whether it passes.
      olvidarEscaneo("La carpeta ha cambiado: verifícala de nuevo antes de jugar.");
      anunciar("Reparación completada.");
    } else {
      progresoReparacion.terminar("La reparación no se completó.", "fallo");
      mostrarResumen(mensaje || "La reparación no se completó.", true);
      anunciar("La reparación no se completó.");
    }
  } catch (error) {
    progresoReparacion.terminar("La reparación no se completó.", "fallo");
    mostrarFallo("reparar la carpeta", error);
  } finally {
    terminarTrabajo("reparacion");
  }
}

// --- Music, update, logs, close ---------------------------------------------------------------

function pintarMusica() {
  el.botonMusica.setAttribute("aria-pressed", String(estado.musicaActiva));
  el.botonMusica.dataset.estado = estado.musicaActiva ? "activa" : "silenciada";
  el.textoMusica.textContent = estado.musicaActiva ? "Música: activada" : "Música: silenciada";
  el.botonMusica.querySelector("use").setAttribute("href", estado.musicaActiva ? "#i-musica" : "#i-musica-no");
  el.botonMusica.title = estado.musicaActiva ? "Silenciar la música" : "Activar la música";
}

async function alternarMusica() {
  if (estado.cambiandoMusica) return;
  estado.cambiandoMusica = true;
  refrescarControles();
  try {
    const r = await llamar("toggle_musica");
    if (r && r.success === true) {
      estado.musicaActiva = !estado.musicaActiva;
      escribirMemoria(MEMORIA.musica, estado.musicaActiva ? "si" : "no");
      pintarMusica();
      anunciar(estado.musicaActiva ? "Música activada." : "Música silenciada.");
    } else {
      const mensaje = r && typeof r.message === "string" ? r.message : "El launcher no cambió la música.";
      mostrarError("No se pudo cambiar la música", mensaje);
    }
  } catch (error) {
    mostrarFallo("cambiar la música", error);
  } finally {
    estado.cambiandoMusica = false;
    refrescarControles();
  }
}

let urlActualizacion = null;

async function comprobarActualizacion() {
  try {
    const r = await llamar("verificar_actualizacion_launcher");
    if (!r || r.hay_actualizacion !== true) return;
    urlActualizacion = typeof r.url === "string" ? r.url : null;
    const version = typeof r.version === "string" || typeof r.version === "number" ? String(r.version) : "";
    el.versionNueva.textContent = version;
    el.textoVersion.hidden = version === "";
    el.avisoActualizacion.hidden = false;
    anunciar("Hay una nueva versión del launcher disponible.");
  } catch {
    // Not knowing about an update is no reason to bother the player.
  }
}

async function actualizar() {
  if (estado.actualizando || estado.trabajo === "reparacion") return;
  estado.actualizando = true;
  el.botonActualizar.textContent = "Descargando…";
  refrescarControles();
  try {
    // On success the launcher ends and restarts itself; nothing comes back.
    const r = await llamar("actualizar_launcher_exe", urlActualizacion);
    const mensaje = r && typeof r.message === "string" ? r.message : "El launcher no pudo actualizarse.";
    mostrarError("No se pudo actualizar el launcher", mensaje);
  } catch (error) {
    mostrarFallo("actualizar el launcher", error);
  } finally {
    descargaActualizacion.ocultar();
    estado.actualizando = false;
    el.botonActualizar.textContent = "Actualizar ahora";
    refrescarControles();
  }
}

let abriendoRegistros = false;

async function abrirRegistros() {
  if (abriendoRegistros) return;
  abriendoRegistros = true;
  el.enlaceRegistros.disabled = true;
  try {
    const r = await llamar("abrir_carpeta_registros");
    if (r && r.success === true) {
      anunciar("Carpeta de registros abierta.");
    } else {
      const mensaje = r && typeof r.message === "string" ? r.message : "El launcher no pudo abrir la carpeta.";
      mostrarError("No se pudo abrir la carpeta de registros", mensaje);
    }
  } catch (error) {
    mostrarFallo("abrir la carpeta de registros", error);
  } finally {
    abriendoRegistros = false;
    el.enlaceRegistros.disabled = false;
  }
}

async function cerrarLauncher() {
  try {
    await llamar("cerrar_app");
  } catch (error) {
    mostrarFallo("cerrar el launcher", error);
  }
}

// --- The functions the launcher calls ----------------------------------------------------------

const funcionesDelLauncher = {
  ocultarMensajeError() {
    ocultarError();
  },

  mostrarMensajeNoRegistrado(mensaje) {
    const texto = mensaje == null ? "" : String(mensaje);
    mostrarError("No se pudo verificar tu cuenta", texto);
    if (estado.trabajo === "escaneo") {
      terminarEscaneo("fallo", "Tu cuenta no está verificada: el escaneo se detuvo.", "Escaneo detenido.");
    }
  },

  mostrarArchivoBaneado(titulo, _vacio, mensaje) {
    const textoTitulo = titulo == null ? "" : String(titulo);
    const textoMensaje = mensaje == null ? "" : String(mensaje);
    if (estado.trabajo === "escaneo") {
      terminarEscaneo("fallo", `Escaneo no superado: ${textoTitulo}.`, "Escaneo detenido.");
    }
    // A note such as "the anti-cheat watches the game" is no longer true once the game is closed.
    ocultarInfo();
    avisos.mostrar(textoTitulo, textoMensaje);
  },

  actualizarProgreso(porcentaje, texto, _cero, paso, pasos) {
    const textoEstado = texto == null ? "" : String(texto);
    const deReparacion =
      textoEstado.startsWith("Reparando: ") ||
      textoEstado.startsWith("Limpiando archivos no autorizados") ||
      (estado.trabajo === "reparacion" && !textoEstado.startsWith("Verificando: "));
    if (deReparacion) {
      // The cleaning walk starts once the last download has ended.
      if (textoEstado.startsWith("Limpiando archivos no autorizados")) progresoReparacion.terminarDescarga();
      progresoReparacion.actualizar(porcentaje, textoEstado, paso, pasos);
      return;
    }
    if (estado.trabajo === null || estado.trabajo === "carga") {
      // A scan started before the page was reloaded is still reporting.
      estado.escaneoSuperado = false;
      ponerResultado("curso", "Verificando tu cuenta y tu carpeta…", "i-escudo");
      empezarTrabajo("escaneo");
    }
    if (estado.trabajo === "escaneo") {
      progresoEscaneo.actualizar(porcentaje, textoEstado, paso, pasos);
      vigilarEscaneo();
    }
  },

  actualizarDescarga(recibidos, total, bytesPorSegundo, segundosRestantes, reintento) {
    const argumentos = [recibidos, total, bytesPorSegundo, segundosRestantes, reintento];
    if (estado.actualizando) descargaActualizacion.actualizar(...argumentos);
    else progresoReparacion.actualizarDescarga(...argumentos);
  },

  mostrarResultadosExitosos() {
    if (estado.trabajo !== null && estado.trabajo !== "escaneo" && estado.trabajo !== "carga") {
      // The scan passed while something else ran (a scan of an earlier page, say): note it only.
      estado.escaneoSuperado = true;
      refrescarControles();
      return;
    }
    terminarEscaneo("exito", "Carpeta verificada: todo en orden. ¡Ya puedes jugar!", "Escaneo completado.");
    if (!el.botonJugar.disabled) el.botonJugar.focus();
  },
};

function instalarFunciones() {
  const pendientes = Array.isArray(window.__zenthLlamadasPendientes) ? window.__zenthLlamadasPendientes : [];
  for (const [nombre, funcion] of Object.entries(funcionesDelLauncher)) {
    window[nombre] = (...argumentos) => {
      try {
        funcion(...argumentos);
      } catch (error) {
        // The launcher ignores what its calls return; a fault here must not leave the page stuck.
        console.error(`[pagina] ${nombre}:`, error);
      }
    };
  }
  const atrasadas = pendientes.splice(0, pendientes.length);
  delete window.__zenthLlamadasPendientes;
  for (const { nombre, argumentos } of atrasadas) window[nombre](...argumentos);
}

// --- Start ------------------------------------------------------------------------------------

function aplicarConfiguracion(config) {
  const c = config && typeof config === "object" ? config : {};
  if (typeof c.playerName === "string") el.nombre.value = c.playerName;
  ponerCarpeta(typeof c.gtaPath === "string" ? c.gtaPath : "", c.pathValid === true);
}

function lanzamientoReciente() {
  const marca = Number(leerMemoria(MEMORIA.lanzamiento));
  escribirMemoria(MEMORIA.lanzamiento, null);
  return Number.isFinite(marca) && marca > 0 && Date.now() - marca < ajuste("vigenciaLanzamientoMs");
}

async function iniciar() {
  el.formulario.addEventListener("submit", (evento) => {
    evento.preventDefault();
    escanear();
  });
  el.nombre.addEventListener("input", refrescarPasos);
  el.botonCarpeta.addEventListener("click", elegirCarpeta);
  el.botonJugar.addEventListener("click", jugar);
  el.botonReparar.addEventListener("click", reparar);
  el.botonMusica.addEventListener("click", alternarMusica);
  el.botonActualizar.addEventListener("click", actualizar);
  el.botonCerrar.addEventListener("click", cerrarLauncher);
  el.enlaceRegistros.addEventListener("click", abrirRegistros);
  el.botonOcultarError.addEventListener("click", ocultarError);
  el.botonOcultarInfo.addEventListener("click", ocultarInfo);

  pintarMusica();
  if (lanzamientoReciente()) {
    mostrarInfo("¡Juego iniciado! El anti-cheat vigila la partida. Para volver a jugar más tarde, verifica la carpeta de nuevo.");
  }
  instalarFunciones();
  refrescarControles();
  // On its own: the status never waits for, nor holds up, the form.
  vigilarEstadoServidor({ contenedor: el.estadoServidor, texto: el.estadoServidorTexto });

  // The form stays disabled until the launcher has said what it remembers.
  if (estado.trabajo === null) empezarTrabajo("carga");
  try {
    await esperarLauncher();
    aplicarConfiguracion(await llamar("obtener_config_inicial"));
  } catch (error) {
    mostrarFallo("cargar tu configuración", error);
  } finally {
    terminarTrabajo("carga");
    document.body.dataset.listo = "si";
  }
  comprobarActualizacion();
}

iniciar();
