// The hash pass's pool against real files: the verdicts in map order whatever the workers' pace,
// the pass dropped half-way, the memory its buffers hold, the repair's restore pass over it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/comprobacion_en_orden.h"
#include "launcher/anticheat/escaneo.h"
#include "launcher/anticheat/pool_en_orden.h"
#include "launcher/base/sha256.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/recursos_proceso.h"
#include "tests/support/sin_privilegios.h"

namespace zenth::anticheat {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using std::chrono::milliseconds;

constexpr const char* SHA_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::size_t BUFFER = ComprobacionEnOrden::TAMANO_BUFFER;

void crear_de_tamano(const fs::path& ruta, std::uintmax_t tamano) {
    std::ofstream(ruta, std::ios::binary).close();
    fs::resize_file(ruta, tamano);
}

std::string contenido(std::size_t n, char semilla) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(semilla + i * 7 + i / 4093);
    return s;
}

// The paces the pass must not depend on: as fast as it goes, the pass far behind its workers (it
// sleeps at each entry, as the scan's pauses make it), the workers far behind the pass (each sleeps
// before each file), one worker with no room ahead, and a window smaller than the workers.
struct Ritmo {
    const char* que;
    ComprobacionEnOrden::Opciones opciones;
    milliseconds pausa_pasada{0};
};
std::vector<Ritmo> ritmos() {
    const auto lentos = [](std::size_t) { std::this_thread::sleep_for(milliseconds(3)); };
    return {
        {"por defecto", {}},
        {"la pasada muy por detrás", {}, milliseconds(3)},
        {"los trabajadores muy por detrás", {0, 0, lentos}},
        {"un trabajador sin ventana", {1, 1, {}}},
        {"ventana menor que los trabajadores", {8, 2, lentos}},
    };
}

// Every entry gets the verdict comprobar_entrada gives it, in map order: files cut by the buffer at
// every boundary, the states an open settles on its own, and those only a path settles.
TEST(PoolHash, CadaEntradaConElVeredictoDeComprobarEntrada) {
    CarpetaTemporal t;
    struct Caso {
        std::string clave;
        std::size_t tamano;  // npos: nothing written
        bool digest_bien;
    };
    const std::size_t NADA = std::string::npos;
    const std::vector<Caso> casos = {
        {"vacio.txt", 0, true},
        {"uno.txt", 1, true},
        {"justo_un_buffer.img", BUFFER, true},
        {"un_buffer_y_un_byte.img", BUFFER + 1, true},
        {"ultimo_byte_cambiado.img", 3 * BUFFER + 5, false},
        {"data/falta.dat", NADA, true},
        {"models/gta3.img", 5 * BUFFER + 3, true},
        {"pequeno_mal.txt", 10, false},
    };
    MapaWhitelist mapa;
    char semilla = 'a';
    for (const auto& c : casos) {
        std::string datos;
        if (c.tamano != NADA) {
            datos = contenido(c.tamano, semilla++);
            t.escribir(c.clave, datos);
        }
        std::string otro = datos;
        if (!otro.empty()) otro.back() = static_cast<char>(otro.back() + 1);
        else otro = "x";
        mapa.insertar(c.clave, *sha256_hex(c.digest_bien ? datos : otro));
    }
    t.escribir("Audio/SFX.RAW", "abc");  // the key in other letters
    mapa.insertar("audio/sfx.raw", SHA_ABC);
    fs::create_directories(t / "carpeta.dat");  // a folder where the file should be
    mapa.insertar("carpeta.dat", SHA_ABC);
    crear_de_tamano(t / "grande.img", LIMITE_HASH + 1);  // over the limit: passes unread
    mapa.insertar("grande.img", SHA_ABC);
    crear_de_tamano(t / "limite.img", LIMITE_HASH);  // exactly the limit: hashed, and wrong
    mapa.insertar("limite.img", SHA_ABC);
    if (pruebas::hay_modos_de_archivo()) {
        pruebas::cambiar_modo(t.escribir("cerrado.dat", "abc"), 0);  // unreadable
        mapa.insertar("cerrado.dat", SHA_ABC);
    }

    pruebas::sin_privilegios_de_archivos([&] {
        std::vector<EstadoEntrada> esperado;
        ResolutorRutas resolutor(t.ruta());
        for (const auto& [clave, digest] : mapa) esperado.push_back(comprobar_entrada(resolutor, clave, digest));
        // The table means what it says: each kind of verdict is in it.
        for (auto v : {EstadoEntrada::intacta, EstadoEntrada::faltante, EstadoEntrada::modificada})
            EXPECT_NE(std::find(esperado.begin(), esperado.end(), v), esperado.end());
        for (const auto& ritmo : ritmos()) {
            SCOPED_TRACE(ritmo.que);
            ComprobacionEnOrden pasada(t.ruta(), mapa, ritmo.opciones);
            std::size_t i = 0;
            for (const auto& entrada : mapa) {
                std::this_thread::sleep_for(ritmo.pausa_pasada);
                EXPECT_EQ(pasada.siguiente(), esperado[i]) << entrada.first;
                ++i;
            }
        }
    });
}

// The first failing entry in map order decides the scan's pass, wherever it stands (first, middle,
// last) and whatever fails after it; the entries after it are never judged by the pass.
TEST(PoolHash, LaPrimeraEntradaQueFallaDecide) {
    enum class Falla { falta, cambia };
    struct Caso {
        const char* que;
        std::vector<std::pair<std::size_t, Falla>> fallos;  // entry, how
        ResultadoPasadaHash resultado;
        std::size_t vistas;  // entries the pass reaches
    };
    constexpr std::size_t N = 30;
    const Caso casos[] = {
        {"ninguna", {}, ResultadoPasadaHash::completa, N},
        {"falta la primera", {{0, Falla::falta}}, ResultadoPasadaHash::faltante, 1},
        {"cambia la primera y falta otra", {{0, Falla::cambia}, {9, Falla::falta}}, ResultadoPasadaHash::modificada, 1},
        {"falta una del medio, cambia una posterior", {{14, Falla::falta}, {20, Falla::cambia}},
         ResultadoPasadaHash::faltante, 15},
        {"cambia una del medio, falta la última", {{14, Falla::cambia}, {N - 1, Falla::falta}},
         ResultadoPasadaHash::modificada, 15},
        {"cambia la última", {{N - 1, Falla::cambia}}, ResultadoPasadaHash::modificada, N},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        CarpetaTemporal t;
        MapaWhitelist mapa;
        for (std::size_t i = 0; i < N; ++i) {
            const std::string clave = "f" + std::to_string(i) + ".img";
            const std::string datos = contenido(BUFFER / 3 * (i % 5) + i, static_cast<char>('a' + i));
            mapa.insertar(clave, *sha256_hex(datos));
            Falla como{};
            bool falla = false;
            for (const auto& [k, f] : c.fallos)
                if (k == i) falla = true, como = f;
            if (!falla) t.escribir(clave, datos);
            else if (como == Falla::cambia) t.escribir(clave, datos + "!");
        }
        std::size_t vistas = 0;
        ObservadorPasadaHash observador;
        observador.seguir = [&] { return ++vistas, true; };
        EXPECT_EQ(pasada_hash_escaneo(t.ruta(), mapa, milliseconds(0), observador), c.resultado);
        EXPECT_EQ(vistas, c.vistas);
    }
}

// A pass dropped half-way (its first failure, a window closed) stops its workers where they are
// and joins them: no file stays open, and the drop does not wait for the files ahead to be read.
TEST(PoolHash, UnaPasadaDejadaAMitadNoDejaArchivosAbiertos) {
    CarpetaTemporal t;
    MapaWhitelist mapa;
    const std::string grande(12 * BUFFER, 'z');
    const std::string digest = *sha256_hex(grande);
    for (int i = 0; i < 60; ++i) {
        t.escribir("f" + std::to_string(i) + ".img", grande);
        mapa.insertar("f" + std::to_string(i) + ".img", digest);
    }
    const std::size_t antes = pruebas::archivos_abiertos();
    for (int tomadas : {0, 1, 7}) {
        for (const auto& ritmo : ritmos()) {
            SCOPED_TRACE(std::string(ritmo.que) + ", tomadas " + std::to_string(tomadas));
            {
                ComprobacionEnOrden pasada(t.ruta(), mapa, ritmo.opciones);
                for (int i = 0; i < tomadas; ++i) EXPECT_EQ(pasada.siguiente(), EstadoEntrada::intacta);
                std::this_thread::sleep_for(milliseconds(5));  // the workers are inside their files now
            }  // a hang here ends the test by ctest's time-out
            EXPECT_EQ(pruebas::archivos_abiertos(), antes);
            EXPECT_EQ(ComprobacionEnOrden::bytes_en_buffers(), 0u) << "every worker's buffer is gone";
        }
    }
    ComprobacionEnOrden vacia(t.ruta(), MapaWhitelist{});
    EXPECT_EQ(vacia.hilos(), 0u);
}

// Many files of 25 MB (sparse: their size costs no disk) read by every worker at once, with the
// pass ahead and behind: the buffers never hold more than the bound, nor does the process grow
// by more.
TEST(PoolHash, LaMemoriaNoCreceConLaCarpeta) {
    constexpr std::size_t LIMITE_BUFFERS = 64u << 20;
    static_assert(ComprobacionEnOrden::MEMORIA_MAXIMA <= LIMITE_BUFFERS);
    CarpetaTemporal t;
    MapaWhitelist mapa;
    const std::string digest = *sha256_hex(std::string());  // wrong for each; every file is read whole
    constexpr int ARCHIVOS = 24;
    for (int i = 0; i < ARCHIVOS; ++i) {
        crear_de_tamano(t / ("m" + std::to_string(i) + ".img"), 25'000'000);
        mapa.insertar("m" + std::to_string(i) + ".img", digest);
    }
    const auto rss_antes = pruebas::memoria_pico_kb();
    ComprobacionEnOrden::reiniciar_pico_buffers();
    for (milliseconds pausa : {milliseconds(0), milliseconds(20)}) {
        ComprobacionEnOrden pasada(t.ruta(), mapa);
        EXPECT_GE(pasada.hilos(), 2u);
        for (int i = 0; i < ARCHIVOS; ++i) {
            std::this_thread::sleep_for(pausa);
            EXPECT_EQ(pasada.siguiente(), EstadoEntrada::modificada);
        }
    }
    EXPECT_GT(ComprobacionEnOrden::pico_bytes_en_buffers(), BUFFER) << "the workers read at the same time";
    EXPECT_LE(ComprobacionEnOrden::pico_bytes_en_buffers(), LIMITE_BUFFERS);
    if (const auto rss_despues = pruebas::memoria_pico_kb(); rss_antes && rss_despues) {
        EXPECT_LE(*rss_despues - *rss_antes, LIMITE_BUFFERS / 1024) << "KiB of resident memory gained";
    }
}

// The pool itself: results in order from jobs that take turns at random lengths, jobs that throw
// on a worker run again on the caller (where the exception reaches it), and a pool started part
// way along a list.
TEST(PoolEnOrden, ResultadosEnOrdenYLosFallosVuelvenAlLlamador) {
    using Pool = PoolEnOrden<std::size_t>;
    const auto llamador = std::this_thread::get_id();
    const Pool::Fabrica fabrica = [llamador]() -> Pool::Trabajo {
        return [llamador](std::size_t i, const std::atomic<bool>&) -> std::size_t {
            std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 500));
            const bool en_trabajador = std::this_thread::get_id() != llamador;
            if (i % 10 == 3 && en_trabajador) throw std::runtime_error("solo en un trabajador");
            if (i == 50) throw std::runtime_error("en cualquier hilo");
            return i * i;
        };
    };
    for (std::size_t inicio : {0u, 17u}) {
        Pool pool(inicio, 100, fabrica, {4, 8});
        EXPECT_EQ(pool.hilos(), 4u);
        for (std::size_t i = inicio; i < 100; ++i) {
            if (i == 50) {
                EXPECT_THROW(pool.siguiente(), std::runtime_error);
                continue;
            }
            EXPECT_EQ(pool.siguiente(), i * i) << i;
        }
    }
    Pool nada(5, 5, fabrica, {4, 8});
    EXPECT_EQ(nada.hilos(), 0u);
}

}  // namespace
}  // namespace zenth::anticheat
