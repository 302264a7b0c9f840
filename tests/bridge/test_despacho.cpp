/*
 * Calls operations of a real LauncherAPI by name with a json list of arguments, the way the bridge
 * does, and checks the value or the ErrorPuente that comes back. It also checks the list of
 * operations open to callers.
 */
#include <gtest/gtest.h>

#include "launcher/api/launcher_api.h"
#include "launcher/bridge/despacho.h"

namespace zenth {
namespace {

TEST(Puente, RestaurarArchivosDevuelveSiempreElMismoRegistro) {
    LauncherAPI api;
    const auto esperado = json{{"success", true}, {"message", "¡Proceso finalizado con éxito!"}};
    EXPECT_EQ(despachar(api, "restaurar_archivos", json::array()), esperado);
    // The second call must give the same record, so the first leaves nothing behind that changes
    // the answer.
    EXPECT_EQ(despachar(api, "restaurar_archivos", json::array()), esperado);
}

// Unknown names, underscore names, a wrong number of arguments and wrong types all end in the same
// exception type. The internal name is given two text arguments, so its rejection does not hinge
// on an empty list.
TEST(Puente, RechazaLlamadasQueNoLlegaNuncaAlObjeto) {
    LauncherAPI api;
    struct Caso {
        const char* operacion;
        json argumentos;
    };
    const Caso casos[] = {
        {"no_existe", json::array()},
        {"_proceso_escaneo_segundo_plano", json::array({"a", "b"})},
        {"_window", json::array()},
        {"restaurar_archivos", json::array({1})},           // too many
        {"calcular_hash_sha256", json::array()},            // required argument missing
        {"calcular_hash_sha256", json::array({42})},        // wrong type
        {"lanzar_juego", json::array({nullptr})},           // null is no text
        {"verificar_y_jugar", json::array({json::object()})},
        {"restaurar_archivos", json::object()},             // not a list
    };
    for (const auto& c : casos) {
        EXPECT_THROW(despachar(api, c.operacion, c.argumentos), ErrorPuente)
            << c.operacion << " " << c.argumentos.dump();
    }
}

TEST(Puente, ListaLasOperacionesPublicasSinGuionBajo) {
    const auto& ops = operaciones_publicas();
    // Adding or removing a public operation changes this count, so it has to be updated together
    // with the list.
    EXPECT_EQ(ops.size(), 22u);  // fourteen page entries and eight steps of the launcher's own flows
    for (const auto& op : ops) EXPECT_NE(op.front(), '_') << op;
}

}  // namespace
}  // namespace zenth
