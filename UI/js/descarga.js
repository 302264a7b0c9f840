// How a download is going, in bytes: what has arrived of what there is to fetch, the speed, the time
// left and, while the launcher waits to try again, its own words for that wait.

import { ajuste } from "./ajustes.js";
import { anunciar } from "./anuncios.js";

// Binary multiples under the names Windows' Explorer gives them (1 KB = 1024 B), so that the sizes
// match what the player sees of the same files in the game's folder.
const UNIDADES = ["B", "KB", "MB", "GB", "TB"];

/** A byte count or a speed the page can show: anything else (text, NaN, negative, absurd) is not. */
function esCantidad(valor) {
  return typeof valor === "number" && Number.isFinite(valor) && valor >= 0 && valor <= Number.MAX_SAFE_INTEGER;
}

function conComa(valor, decimales) {
  return valor.toFixed(decimales).replace(".", ",");
}

/** "512 B", "12,4 MB", "148 MB": one decimal while the figure is below 100, in Spanish notation. */
export function formatearBytes(bytes) {
  let valor = bytes;
  let unidad = 0;
  for (;;) {
    // What rounds to 100 or more drops its decimal; what rounds to 1024 moves up a unit, so that
    // neither "100,0 KB" nor "1024 KB" is ever shown.
    const decimales = unidad === 0 || valor >= 99.95 ? 0 : 1;
    const redondeado = Number(valor.toFixed(decimales));
    if (redondeado < 1024 || unidad === UNIDADES.length - 1) return `${conComa(redondeado, decimales)} ${UNIDADES[unidad]}`;
    valor /= 1024;
    unidad += 1;
  }
}

export function formatearVelocidad(bytesPorSegundo) {
  return `${formatearBytes(bytesPorSegundo)}/s`;
}

/** "quedan 1 min 20 s"; whole seconds, at most two units, the verb agreeing with a lone "1". */
export function formatearTiempo(segundos) {
  const s = Math.floor(segundos);
  if (s < 1) return "queda menos de 1 s";
  let partes;
  if (s < 60) partes = [[s, "s"]];
  else if (s < 3600) partes = [[Math.floor(s / 60), "min"], [s % 60, "s"]];
  else if (s < 100 * 3600) partes = [[Math.floor(s / 3600), "h"], [Math.floor((s % 3600) / 60), "min"]];
  else return "quedan más de 99 h";
  const visibles = partes.filter(([n], i) => i === 0 || n > 0);
  const verbo = visibles.length === 1 && visibles[0][0] === 1 ? "queda" : "quedan";
  return `${verbo} ${visibles.map(([n, u]) => `${n} ${u}`).join(" ")}`;
}

export class Descarga {
  /**
   * @param {HTMLElement} raiz  element holding .descarga__bytes, __velocidad, __restante, __reintento
   * @param {string} nombre     what screen readers hear before the figures ("Reparación")
   */
  constructor(raiz, nombre) {
    this.raiz = raiz;
    this.nombre = nombre;
    this.bytes = raiz.querySelector(".descarga__bytes");
    this.velocidad = raiz.querySelector(".descarga__velocidad");
    this.restante = raiz.querySelector(".descarga__restante");
    this.reintento = raiz.querySelector(".descarga__reintento");
    this.olvidarAnuncios();
  }

  /**
   * One call of the launcher. Returns false, leaving what is shown as it was, when the bytes
   * received are no count at all; any other doubtful figure is left out rather than shown.
   */
  actualizar(recibidos, total, bytesPorSegundo, segundosRestantes, reintento) {
    if (!esCantidad(recibidos)) return false;
    const conTotal = esCantidad(total) && total > 0 && total >= recibidos;
    const textoBytes = conTotal
      ? `${formatearBytes(recibidos)} de ${formatearBytes(total)}`
      : formatearBytes(recibidos);
    const esperando = typeof reintento === "string" && reintento !== "" ? reintento : "";
    // Speed and time belong to a transfer under way; during the wait before a retry they are stale.
    const textoVelocidad = !esperando && esCantidad(bytesPorSegundo) ? formatearVelocidad(bytesPorSegundo) : "";
    const textoRestante = !esperando && esCantidad(segundosRestantes) ? formatearTiempo(segundosRestantes) : "";

    this.bytes.textContent = textoBytes;
    this.velocidad.textContent = textoVelocidad;
    this.restante.textContent = textoRestante;
    this.reintento.textContent = esperando;
    this.raiz.hidden = false;
    this.anunciar(textoBytes, textoRestante, esperando);
    return true;
  }

  ocultar() {
    this.raiz.hidden = true;
    for (const parte of [this.bytes, this.velocidad, this.restante, this.reintento]) parte.textContent = "";
    this.olvidarAnuncios();
  }

  olvidarAnuncios() {
    this.ultimoAnuncio = null;
    this.esperaAnunciada = "";
  }

  // The launcher calls up to four times a second; a screen reader hears the figures only every
  // few seconds, and each wait before a retry once (not every second of its countdown).
  anunciar(textoBytes, textoRestante, esperando) {
    const ahora = performance.now();
    if (esperando) {
      const clave = esperando.replace(/\d+ s\b/, "");
      if (clave !== this.esperaAnunciada) {
        this.esperaAnunciada = clave;
        this.ultimoAnuncio = ahora;
        anunciar(`${this.nombre}: ${esperando}`);
      }
      return;
    }
    this.esperaAnunciada = "";
    // The first figures wait a turn too: the work's own start has just been announced.
    if (this.ultimoAnuncio === null) {
      this.ultimoAnuncio = ahora;
      return;
    }
    if (ahora - this.ultimoAnuncio < ajuste("intervaloAnuncioDescargaMs")) return;
    this.ultimoAnuncio = ahora;
    anunciar(`${this.nombre}: ${textoBytes}${textoRestante ? `, ${textoRestante}` : ""}`);
  }
}
