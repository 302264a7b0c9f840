// The launcher may call the page's functions at any moment, also while the page is still loading
// (right after a reload, or while the modules are being fetched). Until the page's real functions
// are in place, these stand-ins keep each call in order; the page replays them once it is ready.
(function () {
  "use strict";
  var pendientes = [];
  var nombres = [
    "ocultarMensajeError",
    "mostrarMensajeNoRegistrado",
    "mostrarArchivoBaneado",
    "actualizarProgreso",
    "mostrarResultadosExitosos",
    "actualizarDescarga",
  ];
  nombres.forEach(function (nombre) {
    window[nombre] = function () {
      // A download reports several times a second and only its latest figures matter: they must
      // not crowd the other calls out of the queue.
      if (nombre === "actualizarDescarga") {
        for (var i = pendientes.length - 1; i >= 0; i--) {
          if (pendientes[i].nombre === nombre) pendientes.splice(i, 1);
        }
      }
      // A bounded queue: a page that never finishes loading must not grow without end.
      if (pendientes.length < 500) {
        pendientes.push({ nombre: nombre, argumentos: Array.prototype.slice.call(arguments) });
      }
    };
  });
  window.__zenthLlamadasPendientes = pendientes;
})();
