// Waiting times of the page. A test harness may shorten them by defining
// `window.ZENTH_AJUSTES_PAGINA` before the page's scripts run.

const POR_DEFECTO = Object.freeze({
  // How long the page waits for the launcher's bridge to appear.
  esperaPuenteMs: 10000,
  // A scan reports progress every few files and always ends with one notice, except in a few
  // cases where the launcher stays silent (no folder, an unexpected failure). After this long
  // without any news the page stops waiting and lets the player try again. The launcher's own
  // web requests time out after 10 s each, so this leaves ample room.
  silencioEscaneoMs: 90000,
  // A launch reloads the page; a reload that comes this long after the launch started is not
  // taken as the launch's own.
  vigenciaLanzamientoMs: 120000,
  // How often the game server's status is asked for while the window is visible.
  intervaloEstadoServidorMs: 15000,
  // A download's figures change several times a second; screen readers hear them this seldom.
  intervaloAnuncioDescargaMs: 8000,
});

export function ajuste(nombre) {
  const propios = window.ZENTH_AJUSTES_PAGINA;
  if (propios && typeof propios[nombre] === "number" && propios[nombre] >= 0) return propios[nombre];
  return POR_DEFECTO[nombre];
}
