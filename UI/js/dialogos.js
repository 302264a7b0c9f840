// Modal dialogs: the launcher's notices (one at a time, later ones wait their turn) and the
// page's own confirmation before a destructive action. Every text is set with textContent.

import { anunciar } from "./anuncios.js";

// How each title the launcher sends is presented. Unknown titles get the generic look.
const ASPECTO_POR_TITULO = {
  "Error de Red": { icono: "i-red", tono: "aviso", antetitulo: "Problema de conexión" },
  "Error de Integridad": { icono: "i-archivo", tono: "peligro", antetitulo: "Aviso del anti-cheat" },
  "Modificación Detectada": { icono: "i-escudo-alerta", tono: "peligro", antetitulo: "Aviso del anti-cheat" },
  "Acceso Denegado": { icono: "i-candado", tono: "peligro", antetitulo: "Acceso al servidor" },
  "Anti-Cheat Activo": { icono: "i-escudo-alerta", tono: "peligro", antetitulo: "El juego se ha cerrado" },
};
const ASPECTO_GENERICO = { icono: "i-alerta", tono: "aviso", antetitulo: "Aviso del launcher" };

function abrirModal(dialogo) {
  if (typeof dialogo.showModal === "function") {
    dialogo.showModal();
  } else {
    // Engines without <dialog> support still show it, on top through the stylesheet.
    dialogo.setAttribute("open", "");
    dialogo.classList.add("dialogo--sin-soporte");
  }
}

function cerrarModal(dialogo) {
  if (typeof dialogo.close === "function") dialogo.close();
  else dialogo.removeAttribute("open");
}

function devolverFoco(elemento) {
  if (elemento && typeof elemento.focus === "function" && document.contains(elemento) && !elemento.disabled) {
    elemento.focus();
  }
}

export class AvisosModales {
  constructor() {
    this.dialogo = document.getElementById("dialogo-aviso");
    this.titulo = document.getElementById("dialogo-aviso-titulo");
    this.antetitulo = document.getElementById("dialogo-aviso-antetitulo");
    this.mensaje = document.getElementById("dialogo-aviso-mensaje");
    this.icono = this.dialogo.querySelector(".dialogo__icono use");
    this.aceptar = document.getElementById("dialogo-aviso-aceptar");
    this.cola = [];
    this.abierto = false;
    this.focoPrevio = null;

    this.aceptar.addEventListener("click", () => cerrarModal(this.dialogo));
    // Escape closes the notice like its button does.
    this.dialogo.addEventListener("close", () => this.alCerrar());
  }

  /** Shows a notice now, or after the ones already waiting. */
  mostrar(titulo, mensaje) {
    this.cola.push({ titulo, mensaje });
    if (!this.abierto) this.siguiente();
  }

  siguiente() {
    const aviso = this.cola.shift();
    if (!aviso) return;
    const aspecto = ASPECTO_POR_TITULO[aviso.titulo] || ASPECTO_GENERICO;
    this.dialogo.dataset.tono = aspecto.tono;
    this.icono.setAttribute("href", `#${aspecto.icono}`);
    this.antetitulo.textContent = aspecto.antetitulo;
    this.titulo.textContent = aviso.titulo;
    this.mensaje.textContent = aviso.mensaje;
    this.mensaje.hidden = aviso.mensaje === "";
    if (!this.abierto) this.focoPrevio = document.activeElement;
    this.abierto = true;
    abrirModal(this.dialogo);
    this.aceptar.focus();
    anunciar(`${aviso.titulo}. ${aviso.mensaje}`);
  }

  alCerrar() {
    this.abierto = false;
    if (this.cola.length > 0) {
      // Give the closing a turn to finish before the next notice opens.
      setTimeout(() => this.siguiente(), 0);
    } else {
      devolverFoco(this.focoPrevio);
      this.focoPrevio = null;
    }
  }
}

export class Confirmacion {
  constructor() {
    this.dialogo = document.getElementById("dialogo-confirmar");
    this.titulo = document.getElementById("dialogo-confirmar-titulo");
    this.mensaje = document.getElementById("dialogo-confirmar-mensaje");
    this.aceptar = document.getElementById("dialogo-confirmar-aceptar");
    this.cancelar = document.getElementById("dialogo-confirmar-cancelar");
    this.resolver = null;
    this.focoPrevio = null;

    this.aceptar.addEventListener("click", () => this.terminar(true));
    this.cancelar.addEventListener("click", () => this.terminar(false));
    this.dialogo.addEventListener("close", () => this.terminar(false));
  }

  /** Resolves true when the player accepts, false when they cancel or press Escape. */
  preguntar({ titulo, mensaje, aceptar = "Aceptar", cancelar = "Cancelar" }) {
    if (this.resolver) this.terminar(false);
    this.titulo.textContent = titulo;
    this.mensaje.textContent = mensaje;
    this.aceptar.textContent = aceptar;
    this.cancelar.textContent = cancelar;
    this.focoPrevio = document.activeElement;
    abrirModal(this.dialogo);
    // The safe choice has the focus: Enter alone must not delete files.
    this.cancelar.focus();
    return new Promise((resolver) => {
      this.resolver = resolver;
    });
  }

  terminar(respuesta) {
    const resolver = this.resolver;
    if (!resolver) return;
    this.resolver = null;
    if (this.dialogo.open) cerrarModal(this.dialogo);
    devolverFoco(this.focoPrevio);
    this.focoPrevio = null;
    resolver(respuesta);
  }
}
