// A progress bar with its status text, its position ("12 / 250") and its percentage, and, where the
// work downloads, its figures in bytes.

import { anunciar } from "./anuncios.js";
import { Descarga } from "./descarga.js";

function entero(valor) {
  const n = Number(valor);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
}

export class Progreso {
  /**
   * @param {HTMLElement} raiz  element holding .progreso__barra, __relleno, __texto, __posicion, __porcentaje
   *                            and, for a work that downloads, a .descarga
   * @param {string} nombre     what screen readers hear before the percentage ("Escaneo")
   */
  constructor(raiz, nombre) {
    this.raiz = raiz;
    this.nombre = nombre;
    this.barra = raiz.querySelector(".progreso__barra");
    this.relleno = raiz.querySelector(".progreso__relleno");
    this.texto = raiz.querySelector(".progreso__texto");
    this.posicion = raiz.querySelector(".progreso__posicion");
    this.porcentaje = raiz.querySelector(".progreso__porcentaje");
    this.ultimoTramoAnunciado = -1;
    const zonaDescarga = raiz.querySelector(".descarga");
    this.descarga = zonaDescarga ? new Descarga(zonaDescarga, nombre) : null;
    this.descargaTerminada = false;
  }

  mostrar() {
    this.raiz.hidden = false;
  }

  /** Back to the start, with a status text and no position. */
  reiniciar(texto, estado = "activo") {
    this.mostrar();
    this.raiz.dataset.estado = estado;
    this.ponerPorcentaje(0);
    this.ponerTexto(texto);
    this.posicion.textContent = "";
    this.porcentaje.textContent = "";
    this.ultimoTramoAnunciado = -1;
    this.descarga?.ocultar();
    this.descargaTerminada = false;
    if (estado === "activo") anunciar(texto);
  }

  /** One progress call of the launcher: whole percentage, status text, step and number of steps. */
  actualizar(porcentaje, texto, paso, pasos) {
    this.mostrar();
    this.raiz.dataset.estado = "activo";
    const pct = Math.min(100, Math.max(0, entero(porcentaje)));
    this.ponerPorcentaje(pct);
    this.ponerTexto(typeof texto === "string" ? texto : String(texto ?? ""));
    const i = entero(paso);
    const total = entero(pasos);
    this.posicion.textContent = total > 0 ? `${i} / ${total}` : "";
    this.porcentaje.textContent = `${pct} %`;
    this.barra.setAttribute("aria-valuetext", total > 0 ? `${pct} %, ${i} de ${total}` : `${pct} %`);
    // Screen readers hear every tenth of the way, not every call: a large whitelist makes dozens.
    const tramo = Math.floor(pct / 10);
    if (tramo !== this.ultimoTramoAnunciado) {
      this.ultimoTramoAnunciado = tramo;
      anunciar(`${this.nombre}: ${pct} %`);
    }
  }

  /** The work has ended; `estado` is "exito" or "fallo". */
  terminar(texto, estado, porcentaje) {
    this.mostrar();
    this.terminarDescarga();
    this.raiz.dataset.estado = estado;
    if (typeof porcentaje === "number") {
      this.ponerPorcentaje(porcentaje);
      this.porcentaje.textContent = `${porcentaje} %`;
    }
    this.ponerTexto(texto);
  }

  /**
   * One byte-progress call of the launcher (see Descarga.actualizar). It may come before this
   * page has shown the work (a page reloaded meanwhile): the figures then show on their own.
   * Once the downloading has ended, a late call does not bring them back before the next run.
   */
  actualizarDescarga(...argumentos) {
    if (!this.descarga || this.descargaTerminada) return;
    if (this.descarga.actualizar(...argumentos)) this.mostrar();
  }

  /** The downloading is over (the work has moved on, or ended): its figures go. */
  terminarDescarga() {
    this.descarga?.ocultar();
    this.descargaTerminada = true;
  }

  ponerPorcentaje(pct) {
    this.relleno.style.width = `${pct}%`;
    this.barra.setAttribute("aria-valuenow", String(pct));
    this.barra.removeAttribute("aria-valuetext");
  }

  ponerTexto(texto) {
    this.texto.textContent = texto;
    // Long file paths are cut with an ellipsis; the whole text stays reachable on hover.
    this.texto.title = texto;
  }
}
