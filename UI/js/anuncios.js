// Short messages for screen readers, through one polite live region.

let temporizador = 0;

export function anunciar(texto) {
  const region = document.getElementById("anuncios");
  if (!region) return;
  // Emptying first and writing on the next turn makes a repeated text be read again.
  region.textContent = "";
  clearTimeout(temporizador);
  temporizador = setTimeout(() => {
    region.textContent = texto;
  }, 50);
}
