// zenth-admin's keys and signatures against the launcher's update: the real program signs, the
// reference service publishes the signature over HTTPS, and the launcher's own update installs or
// refuses the download.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "launcher/platform/script_actualizacion.h"
#include "launcher/update/script.h"
#include "tests/admin/admin_en_proceso.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::ejecutar_admin;
using pruebas::leer_archivo;

std::string recortado(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

class FirmasAdmin : public ::testing::Test {
  protected:
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(tmp_.ruta());
    }
    void TearDown() override { fs::current_path(anterior_); }

    // A key pair made by the program; its public key as printed.
    std::string claves(const fs::path& destino) {
        const auto r = ejecutar_admin({"claves", texto_de_ruta(destino)});
        EXPECT_EQ(r.codigo, 0) << r.errores;
        return recortado(r.salida);
    }

    pruebas::CarpetaTemporal tmp_;
    fs::path anterior_;
};

TEST_F(FirmasAdmin, LaClavePrivadaSoloLaLeeSuDuenoYNuncaSeSobrescribe) {
    const fs::path clave = tmp_ / "firma-lanzador.pem";
    const std::string publica = claves(clave);
    EXPECT_EQ(publica.size(), 44u) << "base64 of 32 bytes";
    EXPECT_EQ(recortado(leer_archivo(fs::path(clave.string() + ".pub"))), publica);
    if (pruebas::hay_modos_de_archivo()) {
        EXPECT_EQ(fs::status(clave).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::string pem = leer_archivo(clave);
    EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << "PKCS#8, readable by openssl";
    EXPECT_EQ(pem.find(publica), std::string::npos);

    const auto otra = ejecutar_admin({"claves", texto_de_ruta(clave)});
    EXPECT_EQ(otra.codigo, 3);
    EXPECT_NE(otra.errores.find("nunca sobrescribe"), std::string::npos) << otra.errores;
    EXPECT_EQ(leer_archivo(clave), pem);
    EXPECT_TRUE(otra.salida.empty());
}

// The launcher folder and its stand-in executable, as the update tests have them.
class ActualizacionFirmada : public FirmasAdmin {
  protected:
    void SetUp() override {
        FirmasAdmin::SetUp();
        fs::create_directories(carpeta_);
        fs::copy_file("/bin/true", exe_);
        original_ = leer_archivo(exe_);
        nuevo_ = "#!/bin/sh\nprintf '%s' \"$0\" > " +
                 actualizacion::comillas_sh(texto_de_ruta(marcador_)) + "\n";
        publicado_ = tmp_.escribir("publicar/zenth-launcher.exe", nuevo_);
        publica_ = claves(tmp_ / "clave.pem");
        const auto r = ejecutar_admin(
            {"firmar", texto_de_ruta(publicado_), "--clave", texto_de_ruta(tmp_ / "clave.pem")});
        ASSERT_EQ(r.codigo, 0) << r.errores;
        firma_ = leer_archivo(fs::path(publicado_.string() + ".sig"));
    }

    json actualizar(const std::string& bytes) {
        web_->establecer_lanzador(bytes);
        web_->establecer_firma_lanzador(firma_);
        auto opciones = web_.opciones();
        opciones.despliegue.CLAVE_PUBLICA_ACTUALIZACION = publica_;
        opciones.ejecutable = exe_;
        opciones.al_terminar_actualizacion = [this] { terminado_ = true; };
        LauncherAPI api(nullptr, opciones);
        return api.actualizar_launcher_exe(web_->url_lanzador());
    }

    pruebas::ServicioPrueba web_;
    const fs::path carpeta_ = tmp_ / "lanzador";
    const fs::path exe_ = carpeta_ / "zenth-launcher";
    const fs::path marcador_ = tmp_ / "marcador";
    fs::path publicado_;
    std::string original_, nuevo_, publica_, firma_;
    std::atomic<bool> terminado_{false};
};

TEST_F(ActualizacionFirmada, ElLauncherInstalaLoQueFirmarFirmaYRechazaUnByteCambiado) {
    EXPECT_EQ(firma_.find('\n'), std::string::npos) << "base64 on one line, no line end";

    std::string cambiado = nuevo_;
    cambiado[cambiado.size() / 2] ^= 0x01;
    const json rechazo = actualizar(cambiado);
    EXPECT_EQ(rechazo, json({{"success", false},
                             {"message", "La firma de la actualización no es válida."}}));
    EXPECT_FALSE(terminado_);
    EXPECT_EQ(leer_archivo(exe_), original_);

    if (plataforma::forma_script_actualizacion() != plataforma::FormaScript::Sh)
        GTEST_SKIP() << "the new launcher here is a shell script; ActualizacionWindows runs the batch swap";
    EXPECT_EQ(actualizar(nuevo_), json({{"success", true}}));
    EXPECT_TRUE(terminado_);
    ASSERT_TRUE(pruebas::esperar_hasta([&] {
        return fs::exists(marcador_) && !fs::exists(carpeta_ / "update.sh");
    })) << "the swap script ran and started the new executable";
    EXPECT_EQ(leer_archivo(exe_), nuevo_);
}

TEST_F(ActualizacionFirmada, VerificarAceptaLaFirmaYRechazaUnByteCambiadoOtraClave) {
    const auto valida =
        ejecutar_admin({"verificar", texto_de_ruta(publicado_), "--clave-publica", publica_});
    EXPECT_EQ(valida.codigo, 0) << valida.errores;
    EXPECT_NE(valida.salida.find("Firma válida"), std::string::npos);

    const auto otra_clave =
        ejecutar_admin({"verificar", texto_de_ruta(publicado_), "--clave-publica",
                        referencia::FirmanteEd25519().clave_publica_base64()});
    EXPECT_EQ(otra_clave.codigo, 1);
    EXPECT_NE(otra_clave.errores.find("La firma de la actualización no es válida."),
              std::string::npos);

    std::string cambiado = nuevo_;
    cambiado[0] ^= 0x20;
    tmp_.escribir("publicar/zenth-launcher.exe", cambiado);
    const auto r =
        ejecutar_admin({"verificar", texto_de_ruta(publicado_), "--clave-publica", publica_});
    EXPECT_EQ(r.codigo, 1) << r.salida;
}

// The administrators' guide's openssl commands and the program agree: same signature bytes
// (Ed25519 is deterministic) and same public key.
TEST_F(FirmasAdmin, CoincideConLasOrdenesDeOpenssl) {
    if (fs::path::preferred_separator == '\\' || !fs::exists("/usr/bin/openssl"))
        GTEST_SKIP() << "needs a POSIX shell with the openssl program";
    const fs::path clave = tmp_ / "clave.pem";
    const std::string publica = claves(clave);
    const fs::path archivo = tmp_.escribir("zenth-launcher.exe", std::string(100000, 'z') + "fin");
    ASSERT_EQ(
        ejecutar_admin({"firmar", texto_de_ruta(archivo), "--clave", texto_de_ruta(clave)}).codigo,
        0);

    const auto shell = [&](const std::string& orden) {
        pruebas::ProcesoHijo p({"/bin/sh", "-c", orden}, tmp_.ruta(), tmp_ / "sh.out",
                               tmp_ / "sh.err");
        EXPECT_EQ(p.esperar_fin(std::chrono::seconds(30)), 0) << leer_archivo(tmp_ / "sh.err");
        return leer_archivo(tmp_ / "sh.out");
    };
    EXPECT_EQ(
        shell("openssl pkeyutl -sign -inkey clave.pem -rawin -in zenth-launcher.exe | base64 -w0"),
        leer_archivo(fs::path(archivo.string() + ".sig")));
    EXPECT_EQ(
        recortado(shell("openssl pkey -in clave.pem -pubout -outform DER | tail -c 32 | base64")),
        publica);

    // A key made by openssl signs too.
    shell("openssl genpkey -algorithm ed25519 -out de-openssl.pem");
    const auto r = ejecutar_admin(
        {"firmar", texto_de_ruta(archivo), "--clave", texto_de_ruta(tmp_ / "de-openssl.pem")});
    EXPECT_EQ(r.codigo, 0) << r.errores;
}

std::string pem_de(EVP_PKEY* clave, bool publica) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (publica)
        PEM_write_bio_PUBKEY(bio.get(), clave);
    else
        PEM_write_bio_PrivateKey(bio.get(), clave, nullptr, nullptr, 0, nullptr, nullptr);
    char* datos = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &datos);
    return std::string(datos, static_cast<size_t>(n));
}

TEST_F(FirmasAdmin, ErroresClarosYCodigosDeSalida) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ed(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    ASSERT_TRUE(ec && ed);
    const auto archivo = texto_de_ruta(tmp_.escribir("zenth-launcher.exe", "bytes"));
    const auto clave_ec = texto_de_ruta(tmp_.escribir("ec.pem", pem_de(ec.get(), false)));
    const auto clave_publica = texto_de_ruta(tmp_.escribir("publica.pem", pem_de(ed.get(), true)));
    const auto basura = texto_de_ruta(tmp_.escribir("basura.pem", "no es una clave"));
    const auto clave_buena = texto_de_ruta(tmp_.escribir("ed.pem", pem_de(ed.get(), false)));
    const auto no_existe = texto_de_ruta(tmp_ / "no-existe");
    const auto carpeta = texto_de_ruta(tmp_ / "no-existe-carpeta");

    struct Caso {
        std::vector<std::string> argumentos;
        int codigo;
        std::string en_errores;
    };
    const Caso casos[] = {
        {{}, 2, "falta la orden"},
        {{"borrar"}, 2, "orden desconocida: borrar"},
        {{"whitelist"}, 2, "whitelist necesita una CARPETA"},
        {{"whitelist", carpeta}, 3, "la carpeta no existe"},
        {{"whitelist", archivo, "--rapido"}, 2, "opción desconocida: --rapido"},
        {{"whitelist", archivo, "--excluir"}, 2, "falta el valor de --excluir"},
        {{"whitelist", archivo, "--excluir", "/"}, 2, "patrón de --excluir vacío"},
        // An empty value is never "the default": standard output for --salida, no key for --clave.
        {{"whitelist", texto_de_ruta(tmp_.ruta()), "--salida="}, 2, "el valor de --salida está vacío"},
        {{"whitelist", texto_de_ruta(tmp_.ruta()), "--salida", ""}, 2, "el valor de --salida está vacío"},
        {{"firmar", archivo, "--clave="}, 2, "el valor de --clave está vacío"},
        {{"comprobar", carpeta}, 2, "comprobar necesita CARPETA y WHITELIST.json"},
        {{"comprobar", texto_de_ruta(tmp_.ruta()), no_existe}, 3, "no existe: " + no_existe},
        {{"comprobar", carpeta, archivo}, 3, "la carpeta no existe"},
        {{"claves"}, 2, "claves necesita un DESTINO"},
        {{"claves", texto_de_ruta(tmp_ / "no-existe-carpeta/clave.pem")}, 3, "no se pudo crear"},
        {{"firmar", archivo}, 2, "firmar necesita --clave PRIVADA.pem"},
        {{"firmar", archivo, "--clave", clave_ec}, 3, "la clave es de tipo EC"},
        {{"firmar", archivo, "--clave", clave_publica},
         3,
         "clave pública; para firmar hace falta la clave privada"},
        {{"firmar", archivo, "--clave", basura}, 3, "no contiene una clave privada PEM"},
        {{"firmar", archivo, "--clave", no_existe}, 3, "no existe: " + no_existe},
        {{"firmar", no_existe, "--clave", clave_buena}, 3, "no existe: " + no_existe},
        {{"verificar", archivo}, 2, "verificar necesita --clave-publica BASE64"},
        {{"verificar", archivo, "--clave-publica", "corta"},
         3,
         "no es el base64 de una clave Ed25519"},
        {{"verificar", archivo, "--clave-publica",
          referencia::FirmanteEd25519().clave_publica_base64()},
         3,
         "no existe: " + archivo + ".sig"},
    };
    for (const auto& c : casos) {
        std::string linea;
        for (const auto& a : c.argumentos) linea += a + " ";
        SCOPED_TRACE(linea);
        const auto r = ejecutar_admin(c.argumentos);
        EXPECT_EQ(r.codigo, c.codigo) << r.errores;
        EXPECT_NE(r.errores.find(c.en_errores), std::string::npos) << r.errores;
        EXPECT_TRUE(r.salida.empty()) << r.salida;
    }
    EXPECT_FALSE(fs::exists(archivo + ".sig")) << "no failed signing leaves a signature behind";

    const auto ayuda = ejecutar_admin({"--help"});
    EXPECT_EQ(ayuda.codigo, 0);
    EXPECT_NE(ayuda.salida.find("Códigos de salida:"), std::string::npos);
    EXPECT_EQ(ejecutar_admin({"firmar", "--help"}).salida, ayuda.salida);
}

// Windows drops a trailing dot or space, reads ":" as a stream and takes device names for devices:
// "claves clave.pem." would write "clave.pem" and "clave.pem..pub". Such names are refused there
// before anything is written; elsewhere they are names like any other.
TEST_F(FirmasAdmin, NombresQueWindowsCambiariaNoSeEscriben) {
    const bool windows = fs::path::preferred_separator == '\\';
    const char* nombres[] = {"clave.pem.", "clave.pem ", "clave.pem:flujo", "NUL.pem", "com1", "Con"};
    if (!windows) {
        // Plain names on POSIX: the key pair lands under exactly that name.
        EXPECT_EQ(ejecutar_admin({"claves", texto_de_ruta(tmp_ / "clave.pem.")}).codigo, 0);
        EXPECT_TRUE(fs::exists(tmp_ / "clave.pem."));
        EXPECT_TRUE(fs::exists(tmp_ / "clave.pem..pub"));
        return;
    }
    for (const char* nombre : nombres) {
        SCOPED_TRACE(nombre);
        const std::string destino = texto_de_ruta(tmp_.ruta()) + "\\" + nombre;
        struct Orden {
            std::vector<std::string> argumentos;
        };
        const Orden ordenes[] = {
            {{"claves", destino}},
            {{"whitelist", texto_de_ruta(tmp_.ruta()), "--salida", destino}},
            {{"firmar", destino, "--clave", destino}},
        };
        for (const auto& o : ordenes) {
            const auto r = ejecutar_admin(o.argumentos);
            EXPECT_EQ(r.codigo, 3) << o.argumentos[0] << ": " << r.errores;
            EXPECT_NE(r.errores.find("nombre de destino no válido"), std::string::npos) << r.errores;
        }
    }
    std::vector<fs::path> quedan;
    for (const auto& e : fs::directory_iterator(tmp_.ruta())) quedan.push_back(e.path().filename());
    EXPECT_TRUE(quedan.empty()) << "nothing was written: " << quedan.size();
}

}  // namespace
}  // namespace zenth
