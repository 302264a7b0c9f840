#include "launcher/arranque.h"

#include "launcher/consola.h"

namespace zenth {

// Placeholder until the shell is built.
int arrancar_launcher() {
    imprimir("[LANZADOR] Esperando al servidor local...");
    return 0;
}

}  // namespace zenth
