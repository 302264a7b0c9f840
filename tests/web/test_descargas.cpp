// The download engine against the reference community service: many files in flight, retries,
// resumes and start-overs, cancellation and the progress figures.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "launcher/base/texto.h"
#include "launcher/web/descargas.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"

namespace zenth::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pruebas::leer_archivo;

std::string bytes_de(std::size_t n, char semilla) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(semilla + (i * 7) % 53);
    return s;
}

class MotorEnServicio : public ::testing::Test {
protected:
    MotorEnServicio() {
        ajustes.despliegue = web.despliegue();
        ajustes.limite_estancamiento = 2000ms;
        // Retry pauses of a few milliseconds; the texts still say 1, 2, 4, 8 s.
        ajustes.escala_esperas = 0.005;
        ajustes.periodo_progreso = 20ms;
        ajustes.etiqueta = "[PRUEBA]";
        ajustes.anotar = [this](const std::string& l) {
            const std::lock_guard b(mutex);
            lineas.push_back(l);
        };
        ajustes.al_progreso = [this](const ProgresoDescargas& p) {
            const auto cuando = std::chrono::steady_clock::now();
            const std::lock_guard b(mutex);
            progresos.push_back({cuando, p});
        };
    }

    void publicar(const std::string& clave, const std::string& contenido) { web->poner_archivo_actualizacion(clave, contenido); }
    EncargoDescarga encargo(const std::string& clave) {
        return {web->url_base() + "/updates/" + clave, tmp / clave, clave, {}, 0};
    }
    std::size_t pedidas(const std::string& clave) { return web->peticiones_a("/updates/" + clave).size(); }
    std::vector<std::string> lineas_con(const std::string& trozo) {
        const std::lock_guard b(mutex);
        std::vector<std::string> r;
        for (const auto& l : lineas)
            if (l.find(trozo) != std::string::npos) r.push_back(l);
        return r;
    }
    // Nothing but the files themselves in the folder: no temporary file left behind.
    std::vector<std::string> en_carpeta() {
        std::vector<std::string> r;
        for (const auto& e : fs::recursive_directory_iterator(tmp.ruta()))
            if (e.is_regular_file()) r.push_back(e.path().lexically_relative(tmp.ruta()).generic_string());
        std::sort(r.begin(), r.end());
        return r;
    }

    pruebas::ServicioPrueba web;
    pruebas::CarpetaTemporal tmp;
    AjustesDescargas ajustes;
    std::mutex mutex;
    std::vector<std::string> lineas;
    std::vector<std::pair<std::chrono::steady_clock::time_point, ProgresoDescargas>> progresos;
};

TEST_F(MotorEnServicio, MuchosArchivosALaVezLleganEnterosYElProgresoCuentaBytes) {
    ajustes.periodo_progreso = 50ms;
    std::vector<std::string> claves;
    std::uint64_t total = 0;
    for (int k = 0; k < 40; ++k) {
        claves.push_back("data/archivo" + std::to_string(k) + ".dat");
        const auto contenido = bytes_de(1000 + k * 517, static_cast<char>('a' + k % 20));
        total += contenido.size();
        publicar(claves.back(), contenido);
    }
    // A slow one keeps the pass going long enough for a few progress calls.
    web->inyectar_falla("/updates/data/archivo0.dat", {.goteo = 10ms, .trozo_goteo = 32});
    std::vector<std::size_t> ids;
    {
        MotorDescargas motor(ajustes);
        fs::create_directories(tmp / "data");
        for (const auto& c : claves) ids.push_back(motor.encargar(encargo(c)));
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const auto fin = motor.esperar(ids[k]);
            EXPECT_FALSE(fin.fallo) << claves[k] << ": " << fin.fallo->descripcion;
        }
        const auto balance = motor.terminar();
        EXPECT_EQ(balance.archivos, claves.size());
        EXPECT_EQ(balance.bytes, total);
    }
    for (int k = 0; k < 40; ++k)
        EXPECT_TRUE(leer_archivo(tmp / claves[k]) == bytes_de(1000 + k * 517, static_cast<char>('a' + k % 20))) << claves[k];
    EXPECT_EQ(en_carpeta().size(), claves.size()) << "no temporary file left behind";
    for (const auto& c : claves) EXPECT_EQ(pedidas(c), 1u) << c;
    for (const auto& p : web->peticiones()) {
        EXPECT_FALSE(p.cabecera("Accept-Encoding")) << "bytes as sent";
        EXPECT_FALSE(p.cabecera("Range")) << "nothing to resume";
    }

    ASSERT_GE(progresos.size(), 2u);
    const auto& ultimo = progresos.back().second;
    EXPECT_EQ(ultimo.recibidos, total);
    EXPECT_EQ(ultimo.total, total);
    EXPECT_EQ(ultimo.segundos_restantes, 0);
    EXPECT_EQ(ultimo.reintento, "");
    for (std::size_t k = 1; k < progresos.size(); ++k) {
        EXPECT_LE(progresos[k - 1].second.total, progresos[k].second.total) << "the total only grows here";
        EXPECT_LE(progresos[k].second.recibidos, progresos[k].second.total);
        // At most once per period, but the last; the slack is the test's own lateness in stamping.
        if (k + 1 < progresos.size()) {
            EXPECT_GE(progresos[k].first - progresos[k - 1].first, ajustes.periodo_progreso - 10ms);
        }
    }
    ASSERT_EQ(lineas_con("Descargados").size(), 1u);
    EXPECT_EQ(lineas_con("Descargados")[0].rfind("[PRUEBA] Descargados " + std::to_string(total) + " bytes (40 archivos) en ", 0), 0u)
        << lineas_con("Descargados")[0];
}

TEST_F(MotorEnServicio, LosFallosPasajerosSeReintentanYLosDemasNo) {
    struct Caso {
        const char* que;
        referencia::Falla falla;
        bool publicado;
        std::size_t peticiones;
        bool llega;
        std::optional<TipoFallo> tipo;
    };
    const Caso casos[] = {
        {"503 twice", {.estado = 503, .cuerpo = "ocupado", .veces = 2}, true, 3, true, std::nullopt},
        {"429 once", {.estado = 429, .cuerpo = "despacio", .veces = 1}, true, 2, true, std::nullopt},
        {"closed without an answer once", {.cerrar_sin_responder = true, .veces = 1}, true, 2, true, std::nullopt},
        {"stalled before the status once", {.estancar = true, .veces = 1}, true, 2, true, std::nullopt},
        {"cut after a few bytes once", {.cortar_tras_bytes = 10, .veces = 1}, true, 2, true, std::nullopt},
        {"500 every time: the attempts are spent", {.estado = 500, .cuerpo = "roto"}, true, 5, false, TipoFallo::estado_http},
        {"404: final at once", {}, false, 1, false, TipoFallo::estado_http},
        {"403: final at once", {.estado = 403, .cuerpo = "no"}, true, 1, false, TipoFallo::estado_http},
    };
    ajustes.limite_estancamiento = 300ms;
    const std::string contenido = bytes_de(5000, 'x');
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        const std::string clave = "caso" + std::to_string(n++) + ".dat";
        if (c.publicado) publicar(clave, contenido);
        web->inyectar_falla("/updates/" + clave, c.falla);
        MotorDescargas motor(ajustes);
        const auto fin = motor.esperar(motor.encargar(encargo(clave)));
        web->liberar_estancadas();
        EXPECT_EQ(!fin.fallo, c.llega) << (fin.fallo ? fin.fallo->descripcion : "");
        if (c.tipo) {
            ASSERT_TRUE(fin.fallo);
            EXPECT_EQ(fin.fallo->tipo, *c.tipo);
        }
        EXPECT_EQ(pedidas(clave), c.peticiones);
        EXPECT_EQ(lineas_con("de \"" + clave + "\"").size(), c.peticiones - 1) << "one support-log line per retry";
        if (c.llega)
            EXPECT_TRUE(leer_archivo(tmp / clave) == contenido);
        else
            EXPECT_FALSE(fs::exists(tmp / clave));
    }
    EXPECT_EQ(en_carpeta().size(), 5u) << "no temporary file left behind";
    const auto reintentos = lineas_con("Reintento");
    ASSERT_EQ(lineas_con("caso5.dat").size(), 5u) << "four retries and the failure";
    ASSERT_EQ(lineas_con("No se pudo descargar \"caso5.dat\": el servidor respondi\xC3\xB3 con el estado HTTP 500").size(), 1u);
    ASSERT_EQ(lineas_con("No se pudo descargar \"caso6.dat\": el servidor respondi\xC3\xB3 con el estado HTTP 404").size(), 1u)
        << "a refusal is told too";
    std::vector<std::string> de_caso5;
    for (const auto& l : reintentos)
        if (l.find("caso5.dat") != std::string::npos) de_caso5.push_back(l);
    const auto& reintentos5 = de_caso5;
    ASSERT_EQ(reintentos5.size(), 4u);
    EXPECT_EQ(reintentos5[0].rfind("[PRUEBA] Reintento 2 de 5 de \"caso5.dat\" en ", 0), 0u) << reintentos5[0];
    EXPECT_NE(reintentos5[3].find("Reintento 5 de 5"), std::string::npos) << reintentos5[3];
    EXPECT_NE(reintentos5[3].find("estado HTTP 500"), std::string::npos) << reintentos5[3];
}

// A body that breaks after its answer began: continued where it stopped when the server can say
// it is the same file, started over from byte 0 otherwise; never a wrong byte appended.
TEST_F(MotorEnServicio, UnCuerpoCortadoSigueDondeQuedoOEmpiezaDeCero) {
    const std::string viejo = bytes_de(100000, 'v');
    const std::string nuevo = bytes_de(120000, 'n');
    const std::string corto = bytes_de(20000, 'c');
    struct Caso {
        const char* que;
        std::function<void(const std::string& ruta)> fallas;  // injected in this order
        const std::string* final;
        // The Range of each request, "" for none, "bytes=*" for any resume.
        std::vector<std::string> rangos;
        const char* en_registro;  // a support-log line that says what happened
    };
    const Caso casos[] = {
        {"cut: resumed with If-Range",
         [&](const std::string& r) { web->inyectar_falla(r, {.cortar_tras_bytes = 40000, .veces = 1}); },
         &viejo, {"", "bytes=40000-"}, "Reanudado"},
        // Only Linux delivers every byte sent before a reset; elsewhere the resume starts a little
        // earlier.
        {"reset: resumed",
         [&](const std::string& r) { web->inyectar_falla(r, {.reiniciar_tras_bytes = 40000, .veces = 1}); },
         &viejo, {"", "bytes=*"}, "Reanudado"},
        {"changed between the cut and the resume: the new file from byte 0",
         [&](const std::string& r) {
             web->inyectar_falla(r, {.cortar_tras_bytes = 40000,
                                     .al_servir = [&, r] { web->poner_archivo_actualizacion(r.substr(9), nuevo); },
                                     .veces = 1});
         },
         &nuevo, {"", "bytes=40000-"}, "vuelve a empezar desde el byte 0: el servidor envi"},
        {"ranges ignored: started over",
         [&](const std::string& r) {
             web->inyectar_falla(r, {.ignorar_rangos = true});
             web->inyectar_falla(r, {.cortar_tras_bytes = 40000, .veces = 1});
         },
         &viejo, {"", "bytes=40000-"}, "vuelve a empezar desde el byte 0: el servidor envi"},
        {"a 206 that starts elsewhere: not appended, started over",
         [&](const std::string& r) {
             web->inyectar_falla(r, {.rango_erroneo = true});
             web->inyectar_falla(r, {.cortar_tras_bytes = 40000, .veces = 1});
         },
         &viejo, {"", "bytes=40000-", ""}, "no sigue en el byte 40000"},
        {"shrunk and If-Range ignored: 416, started over once",
         [&](const std::string& r) {
             web->inyectar_falla(r, {.ignorar_if_range = true});
             web->inyectar_falla(r, {.cortar_tras_bytes = 40000,
                                     .al_servir = [&, r] { web->poner_archivo_actualizacion(r.substr(9), corto); },
                                     .veces = 1});
         },
         &corto, {"", "bytes=40000-", ""}, "rechaz\xC3\xB3 el rango desde el byte 40000"},
        {"grown and If-Range ignored: another total, started over",
         [&](const std::string& r) {
             web->inyectar_falla(r, {.ignorar_if_range = true});
             web->inyectar_falla(r, {.cortar_tras_bytes = 40000,
                                     .al_servir = [&, r] { web->poner_archivo_actualizacion(r.substr(9), nuevo); },
                                     .veces = 1});
         },
         &nuevo, {"", "bytes=40000-", ""}, "no sigue en el byte 40000"},
        {"no validator: fetched again whole",
         [&](const std::string& r) { web->inyectar_falla(r, {.cortar_tras_bytes = 40000, .sin_validadores = true, .veces = 1}); },
         &viejo, {"", ""}, "desde el byte 0: "},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        const std::string clave = "reanudar" + std::to_string(n++) + ".img";
        const std::string ruta = "/updates/" + clave;
        publicar(clave, viejo);
        c.fallas(ruta);
        {
            MotorDescargas motor(ajustes);
            const auto fin = motor.esperar(motor.encargar(encargo(clave)));
            EXPECT_FALSE(fin.fallo) << fin.fallo->descripcion;
            EXPECT_EQ(fin.bytes, c.final->size());
        }
        web->quitar_fallas();
        EXPECT_TRUE(leer_archivo(tmp / clave) == *c.final) << "byte-exact";
        const auto pedidas = web->peticiones_a(ruta);
        std::vector<std::string> rangos;
        for (const auto& p : pedidas) {
            const auto rango = p.cabecera("Range").value_or("");
            const bool cualquiera = rangos.size() < c.rangos.size() && c.rangos[rangos.size()] == "bytes=*";
            rangos.push_back(cualquiera && rango.rfind("bytes=", 0) == 0 && rango != "bytes=0-" ? "bytes=*" : rango);
            if (p.cabecera("Range")) {
                const auto if_range = p.cabecera("If-Range");
                ASSERT_TRUE(if_range) << "a range is always guarded";
                EXPECT_EQ(if_range->front(), '"') << "the first answer's strong ETag: " << *if_range;
            }
            EXPECT_FALSE(p.cabecera("Accept-Encoding"));
        }
        EXPECT_EQ(rangos, c.rangos);
        EXPECT_FALSE(lineas_con(c.en_registro).empty());
        for (const auto& l : lineas_con(clave)) EXPECT_EQ(l.rfind("[PRUEBA] ", 0), 0u) << l;
    }
    // A resume fetched only what was missing.
    EXPECT_LE(web->bytes_enviados("/updates/reanudar0.img"), viejo.size());
    EXPECT_EQ(en_carpeta().size(), std::size(casos)) << "no temporary file left behind";
}

TEST_F(MotorEnServicio, SinETagFuerteLaReanudacionSeGuardaConLastModified) {
    const std::string contenido = bytes_de(60000, 'w');
    publicar("debil.bin", contenido);
    web->inyectar_falla("/updates/debil.bin", {.etag_debil = true});
    web->inyectar_falla("/updates/debil.bin", {.cortar_tras_bytes = 30000, .etag_debil = true, .veces = 1});
    MotorDescargas motor(ajustes);
    EXPECT_FALSE(motor.esperar(motor.encargar(encargo("debil.bin"))).fallo);
    EXPECT_TRUE(leer_archivo(tmp / "debil.bin") == contenido);
    const auto pedidas = web->peticiones_a("/updates/debil.bin");
    ASSERT_EQ(pedidas.size(), 2u);
    EXPECT_EQ(pedidas[1].cabecera("Range"), "bytes=30000-");
    const auto if_range = pedidas[1].cabecera("If-Range").value_or("");
    EXPECT_EQ(if_range.find("W/"), std::string::npos) << "never a weak tag";
    EXPECT_NE(if_range.find("GMT"), std::string::npos) << "the Last-Modified date: " << if_range;
}

// The digest is checked on the whole file; one assembled from two answers that fails it is fetched
// once more from byte 0 before it counts as refused.
TEST_F(MotorEnServicio, LoReanudadoQueNoPasaLaComprobacionSeBajaUnaVezDeCero) {
    const std::string contenido = bytes_de(50000, 'd');
    for (const bool rechaza_siempre : {false, true}) {
        SCOPED_TRACE(rechaza_siempre ? "refused every time" : "refused once");
        const std::string clave = rechaza_siempre ? "siempre.bin" : "una.bin";
        publicar(clave, contenido);
        web->inyectar_falla("/updates/" + clave, {.cortar_tras_bytes = 20000, .veces = 1});
        auto e = encargo(clave);
        int llamadas = 0;
        e.comprobar = [&](const fs::path&) -> std::optional<std::string> {
            if (++llamadas == 1 || rechaza_siempre) return "no coincide";
            return std::nullopt;
        };
        MotorDescargas motor(ajustes);
        const auto fin = motor.esperar(motor.encargar(e));
        EXPECT_EQ(llamadas, 2);
        const auto pedidas = web->peticiones_a("/updates/" + clave);
        ASSERT_EQ(pedidas.size(), 3u);
        EXPECT_TRUE(pedidas[1].cabecera("Range"));
        EXPECT_FALSE(pedidas[2].cabecera("Range")) << "from byte 0";
        if (rechaza_siempre) {
            ASSERT_TRUE(fin.fallo);
            EXPECT_EQ(fin.fallo->tipo, TipoFallo::contenido_rechazado);
            EXPECT_FALSE(fs::exists(tmp / clave));
        } else {
            EXPECT_FALSE(fin.fallo);
            EXPECT_TRUE(leer_archivo(tmp / clave) == contenido);
        }
    }
}

TEST_F(MotorEnServicio, Un503ConRetryAfterEsperaLoQuePideElServidor) {
    publicar("ocupado.bin", bytes_de(2000, 'o'));
    web->inyectar_falla("/updates/ocupado.bin", {.estado = 503, .cuerpo = "vuelve luego", .cabeceras = {{"Retry-After", "3"}}, .veces = 1});
    MotorDescargas motor(ajustes);
    EXPECT_FALSE(motor.esperar(motor.encargar(encargo("ocupado.bin"))).fallo);
    motor.terminar();
    EXPECT_EQ(pedidas("ocupado.bin"), 2u);
    ASSERT_EQ(lineas_con("Reintento").size(), 1u);
    EXPECT_NE(lineas_con("Reintento")[0].find("en 3.0 s desde el byte 0: el servidor respondi\xC3\xB3 con el estado HTTP 503"), std::string::npos)
        << lineas_con("Reintento")[0];
    const std::lock_guard b(mutex);
    bool visto = false;
    for (const auto& [t, p] : progresos) visto = visto || p.reintento == "Reintentando en 3 s (2 de 5)";
    EXPECT_TRUE(visto);
}

TEST_F(MotorEnServicio, LaEsperaDeUnReintentoSeVeEnElProgreso) {
    ajustes.escala_esperas = 0.2;  // 1 s shown, 200 ms waited
    publicar("lento.dat", bytes_de(3000, 'l'));
    web->inyectar_falla("/updates/lento.dat", {.estado = 503, .cuerpo = "ocupado", .veces = 1});
    MotorDescargas motor(ajustes);
    EXPECT_FALSE(motor.esperar(motor.encargar(encargo("lento.dat"))).fallo);
    motor.terminar();
    const std::lock_guard b(mutex);
    bool visto = false;
    for (const auto& [t, p] : progresos) visto = visto || p.reintento == "Reintentando en 1 s (2 de 5)";
    EXPECT_TRUE(visto);
    EXPECT_EQ(progresos.back().second.reintento, "");
}

TEST_F(MotorEnServicio, LoQueLaComprobacionRechazaNoSeColocaNiSeReintentaSiLlegoDeUnaVez) {
    publicar("malo.dat", "contenido de otro espejo");
    tmp.escribir("malo.dat", "el de antes");
    auto e = encargo("malo.dat");
    int llamadas = 0;
    e.comprobar = [&](const fs::path& temporal) -> std::optional<std::string> {
        ++llamadas;
        EXPECT_EQ(leer_archivo(temporal), "contenido de otro espejo") << "checked whole, before it takes its place";
        return "no coincide";
    };
    MotorDescargas motor(ajustes);
    const auto fin = motor.esperar(motor.encargar(e));
    ASSERT_TRUE(fin.fallo);
    EXPECT_EQ(fin.fallo->tipo, TipoFallo::contenido_rechazado);
    EXPECT_EQ(llamadas, 1);
    EXPECT_EQ(pedidas("malo.dat"), 1u);
    EXPECT_EQ(leer_archivo(tmp / "malo.dat"), "el de antes");
    EXPECT_EQ(en_carpeta(), std::vector<std::string>{"malo.dat"});
}

TEST_F(MotorEnServicio, CerrarElLauncherDetieneTodoEnseguida) {
    std::atomic<bool> cancelar{false};
    ajustes.cancelar = &cancelar;
    ajustes.limite_estancamiento = 60000ms;
    for (int k = 0; k < 4; ++k) publicar("parado" + std::to_string(k), bytes_de(4000, 'p'));
    web->inyectar_falla("/updates/*", {.estancar_tras_bytes = 100});
    MotorDescargas motor(ajustes);
    std::vector<std::size_t> ids;
    for (int k = 0; k < 4; ++k) ids.push_back(motor.encargar(encargo("parado" + std::to_string(k))));
    ASSERT_TRUE(web->esperar_peticiones(4));
    cancelar = true;
    for (const auto id : ids) {
        const auto fin = motor.esperar(id);  // bounded by the test's time-out, far below the stall bound
        ASSERT_TRUE(fin.fallo);
        EXPECT_NE(fin.fallo->descripcion.find("cerrar el launcher"), std::string::npos) << fin.fallo->descripcion;
    }
    EXPECT_TRUE(en_carpeta().empty()) << "temporary files removed";
    web->liberar_estancadas();
}

TEST_F(MotorEnServicio, UnaDireccionQueNoEsHttpsFallaSinPedirNada) {
    MotorDescargas motor(ajustes);
    const auto fin = motor.esperar(motor.encargar({"http://127.0.0.1/x", tmp / "x", "x", {}, 0}));
    ASSERT_TRUE(fin.fallo);
    EXPECT_EQ(fin.fallo->tipo, TipoFallo::direccion_no_valida);
    EXPECT_TRUE(web->peticiones().empty());
}

TEST_F(MotorEnServicio, UnArchivoMayorQueSuLimiteFalla) {
    publicar("grande.bin", bytes_de(10000, 'g'));
    auto e = encargo("grande.bin");
    e.limite_bytes = 5000;
    MotorDescargas motor(ajustes);
    const auto fin = motor.esperar(motor.encargar(e));
    ASSERT_TRUE(fin.fallo);
    EXPECT_EQ(fin.fallo->tipo, TipoFallo::demasiado_grande);
    EXPECT_EQ(pedidas("grande.bin"), 1u);
    EXPECT_TRUE(en_carpeta().empty());
}

}  // namespace
}  // namespace zenth::web
