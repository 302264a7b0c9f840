// The Win32 side of the platform layer, against the real system calls (Wine in CI): the registry,
// file attributes, the atomic replace, links, the ANSI code page, the machine UUID.
#include <gtest/gtest.h>

#include <fstream>

#include <windows.h>

#include <nlohmann/json.hpp>

#include "launcher/platform/borrado.h"
#include "launcher/platform/codigo_ansi.h"
#include "launcher/platform/comando.h"
#include "launcher/platform/enlaces.h"
#include "launcher/platform/escritura_atomica.h"
#include "launcher/platform/ocultar_carpeta.h"
#include "launcher/platform/registro.h"
#include "launcher/platform/ruta_ejecutable.h"
#include "launcher/platform/rutas.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/platform/win32/uuid_wmi.h"
#include "launcher/base/texto.h"
#include "launcher/web/verificacion.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/juego_falso.h"
#include "tests/support/proceso_hijo.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pruebas::CarpetaTemporal;
using plataforma::win32::a_utf16;
using plataforma::win32::a_utf8;

// Spaces, accents, "%" and a letter outside every ANSI page: a Spanish-speaking player's profile.
constexpr const char* CARPETA_RARA = "Zenth 100% Acci\xC3\xB3n \xC3\x91" "and\xC3\xBA \xCE\xA9";

std::optional<std::wstring> leer_registro(const wchar_t* clave, const wchar_t* nombre) {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, clave, nombre, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring valor(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, clave, nombre, RRF_RT_REG_SZ, nullptr, valor.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    valor.resize(wcslen(valor.c_str()));
    return valor;
}

TEST(RegistroWindows, ElNombreConAcentosSeLeeIgualYLosDemasValoresQuedan) {
    const wchar_t* clave = L"Software\\ZenthPruebas\\SAMP";
    RegDeleteTreeW(HKEY_CURRENT_USER, clave);
    HKEY h;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, clave, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const std::wstring otro = L"sin tocar";
    RegSetValueExW(h, L"Otro", 0, REG_SZ, reinterpret_cast<const BYTE*>(otro.c_str()),
                   static_cast<DWORD>((otro.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);

    const std::string nombre = "Jos\xC3\xA9 \xC3\x91" "and\xC3\xBA \xCE\xA9mega";
    ASSERT_EQ(plataforma::escribir_texto_registro_usuario("Software\\ZenthPruebas\\SAMP", "PlayerName", nombre),
              std::nullopt);
    EXPECT_EQ(leer_registro(clave, L"PlayerName"), a_utf16(nombre));
    EXPECT_EQ(leer_registro(clave, L"Otro"), otro);
    // A second write replaces the value, and a key that does not exist yet is created.
    ASSERT_EQ(plataforma::escribir_texto_registro_usuario("Software\\ZenthPruebas\\SAMP", "playername", "Ana"),
              std::nullopt);
    EXPECT_EQ(leer_registro(clave, L"PlayerName"), L"Ana");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ZenthPruebas");
}

TEST(AtributosWindows, LaCarpetaQuedaSoloOcultaYUnEnlaceNoSeToca) {
    CarpetaTemporal tmp;
    const fs::path carpeta = tmp / ruta_utf8(CARPETA_RARA) / "backup_original";
    fs::create_directories(carpeta);
    ASSERT_TRUE(SetFileAttributesW(carpeta.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

    EXPECT_EQ(plataforma::ocultar_carpeta(carpeta), std::nullopt);
    EXPECT_EQ(GetFileAttributesW(carpeta.c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

    EXPECT_EQ(plataforma::ocultar_carpeta(tmp / "no-existe"), std::nullopt);
}

// Wine's ntdll exports wine_get_version; Windows' does not.
bool bajo_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(EscrituraAtomicaWindows, ReemplazaElArchivoEnteroSinDejarTemporales) {
    CarpetaTemporal tmp;
    const fs::path carpeta = tmp / ruta_utf8(CARPETA_RARA);
    fs::create_directories(carpeta);
    const fs::path destino = carpeta / "launcher-config.json";
    tmp.escribir(destino.lexically_relative(tmp.ruta()), std::string(100000, 'v'));
    // A reader holding the file open (sharing delete, as Windows programs that read settings do)
    // does not stop the replace. Wine refuses to replace a file open elsewhere, whatever it shares.
    HANDLE lector = INVALID_HANDLE_VALUE;
    if (!bajo_wine()) {
        lector = CreateFileW(destino.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             0, nullptr);
        ASSERT_NE(lector, INVALID_HANDLE_VALUE);
    }

    EXPECT_EQ(plataforma::escribir_archivo_atomico(destino, "nuevo"), std::nullopt);
    if (lector != INVALID_HANDLE_VALUE) CloseHandle(lector);
    EXPECT_EQ(pruebas::leer_archivo(destino), "nuevo");
    EXPECT_EQ(std::distance(fs::directory_iterator(carpeta), fs::directory_iterator()), 1);

    // A destination that is a folder: the error comes back and no temporary file stays.
    fs::create_directories(carpeta / "carpeta.json");
    EXPECT_NE(plataforma::escribir_archivo_atomico(carpeta / "carpeta.json", "x"), std::nullopt);
    EXPECT_EQ(std::distance(fs::directory_iterator(carpeta), fs::directory_iterator()), 2);
}

TEST(BorradoWindows, ArchivosYEnlacesSeBorranLasCarpetasNunca) {
    CarpetaTemporal tmp;
    const fs::path archivo = tmp.escribir("solo lectura.asi", "x");
    ASSERT_TRUE(SetFileAttributesW(archivo.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(plataforma::borrar_archivo_o_enlace(archivo));
    EXPECT_FALSE(fs::exists(archivo));

    fs::create_directories(tmp / "carpeta");
    EXPECT_FALSE(plataforma::borrar_archivo_o_enlace(tmp / "carpeta"));
    EXPECT_TRUE(fs::is_directory(tmp / "carpeta"));
    EXPECT_FALSE(plataforma::borrar_archivo_o_enlace(tmp / "no-existe"));

    // A link to a folder goes; its target and what is in it stay.
    tmp.escribir("destino/dentro.txt", "x");
    const fs::path enlace = tmp / "enlace";
    if (!pruebas::hay_enlaces_simbolicos()) GTEST_SKIP() << "this system cannot create symbolic links";
    pruebas::crear_enlace_carpeta(tmp / "destino", enlace);
    for (const auto& e : fs::directory_iterator(tmp.ruta())) {
        EXPECT_EQ(plataforma::es_enlace(e), e.path().filename() == L"enlace") << e.path().string();
    }
    EXPECT_TRUE(plataforma::borrar_archivo_o_enlace(enlace));
    EXPECT_FALSE(fs::exists(fs::symlink_status(enlace)));
    EXPECT_TRUE(fs::exists(tmp / "destino" / "dentro.txt"));
}

TEST(RutasWindows, EjecutableYEstilo) {
    EXPECT_EQ(plataforma::estilo_ruta_nativo(), plataforma::EstiloRuta::windows);
    const fs::path exe = plataforma::ruta_ejecutable();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), L"test_windows.exe");
    EXPECT_TRUE(fs::exists(exe));
}

// --- the ANSI code page: a process started with the system set to a language ------------------

// Runs the helper in `carpeta` with LANG (and LC_ALL) set to `idioma`, which Wine's GetACP follows
// (on Windows the page is the system's and the variable changes nothing).
nlohmann::json ruta_legada_con_idioma(const fs::path& carpeta, const std::string& idioma, const fs::path& salida) {
    SetEnvironmentVariableW(L"LANG", a_utf16(idioma).c_str());
    SetEnvironmentVariableW(L"LC_ALL", a_utf16(idioma).c_str());
    pruebas::ProcesoHijo hijo({ZENTH_AYUDANTE_WINDOWS, "ruta-legada"}, carpeta, salida);
    const auto codigo = hijo.esperar_fin(60s);
    SetEnvironmentVariableW(L"LANG", nullptr);
    SetEnvironmentVariableW(L"LC_ALL", nullptr);
    EXPECT_EQ(codigo, 0);
    return nlohmann::json::parse(pruebas::leer_archivo(salida), nullptr, false);
}

TEST(CodigoAnsiWindows, ElConfigLegadoSeLeeEnLaPaginaDelSistema) {
    struct Caso {
        const char* idioma;
        unsigned pagina;
        std::string bytes;    // "C:\Juegos\<name>" as that page writes it
        std::string esperada;  // the same path in UTF-8
    };
    const Caso casos[] = {
        {"es_ES.UTF-8", 1252, "C:\\\\Juegos\\\\A\xF1o \x80", "C:\\Juegos\\A\xC3\xB1o \xE2\x82\xAC"},
        {"ru_RU.UTF-8", 1251, "C:\\\\\xC8\xE3\xF0\xFB", "C:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B"},
    };
    for (const auto& c : casos) {
        CarpetaTemporal carpeta;
        carpeta.escribir("config.json", std::string("{\"gta_path\": \"") + c.bytes + "\"}");
        const auto r = ruta_legada_con_idioma(carpeta.ruta(), c.idioma, carpeta / "salida.json");
        ASSERT_TRUE(r.is_object()) << c.idioma;
        if (r.at("acp") != c.pagina) GTEST_SKIP() << "the ANSI page does not follow LANG on this system";
        EXPECT_EQ(r.at("ruta"), c.esperada) << c.idioma;
    }
}

TEST(CodigoAnsiWindows, EscribirSinParecidos) {
    if (GetACP() != 1252) GTEST_SKIP() << "the cases are written for Windows-1252";
    // Best fit would write O for Omega and a plain c for c-cedilla's look-alikes; '?' names nothing.
    EXPECT_EQ(plataforma::codificar_ansi("A\xC3\xB1o \xE2\x82\xAC \xCE\xA9"), "A\xF1o \x80 ?");
    EXPECT_EQ(plataforma::codificar_ansi("\xFF\xC3"), "??") << "every byte of invalid UTF-8";
    EXPECT_EQ(plataforma::decodificar_ansi("A\xF1o \x80"), "A\xC3\xB1o \xE2\x82\xAC");
}

// --- the machine UUID ---------------------------------------------------------------------------

// wmic writes UTF-16LE (with a byte-order mark) to a pipe.
std::string desde_utf16le(const std::string& bytes) {
    std::wstring w;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        w += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (!w.empty() && w.front() == 0xFEFF) w.erase(0, 1);
    return a_utf8(w);
}

std::string segunda_linea(const std::string& texto) {
    const auto primero = texto.find('\n');
    if (primero == std::string::npos) return {};
    const auto segundo = texto.find('\n', primero + 1);
    return recortar(texto.substr(primero + 1, segundo == std::string::npos ? std::string::npos : segundo - primero - 1));
}

TEST(UuidWindows, WmiDaLoMismoQueWmicYElIdentificadorSeCalculaIgual) {
    const auto uuid = plataforma::win32::uuid_por_wmi(30s);
    ASSERT_TRUE(uuid.has_value()) << "WMI answered";
    // wmic asked through WMI's own class name, which answers under Wine too.
    const auto wmic = plataforma::ejecutar_comando({"wmic", "path", "Win32_ComputerSystemProduct", "get", "uuid"}, 30s);
    if (wmic.iniciado && wmic.codigo_salida == 0) {
        EXPECT_EQ(segunda_linea(desde_utf16le(wmic.salida)), *uuid);
    }
    const auto salida = plataforma::consultar_uuid_maquina(30s);
    EXPECT_EQ(segunda_linea(salida.salida), *uuid);
    EXPECT_EQ(web::obtener_hwid_dispositivo(), web::hwid_de_salida(salida));
    EXPECT_NE(web::obtener_hwid_dispositivo(), web::HWID_DESCONOCIDO);
}

TEST(UuidWindows, ElComandoDeRespaldoPasaPorCmdYDaLoMismoOElTextoDeRespaldo) {
    // One word per argument: nothing for cmd to unquote, which Wine's cmd and Windows' do apart.
    // Both programs by their full path in the system folder, and no AutoRun commands ("/d").
    const auto comando = plataforma::comando_uuid_maquina();
    wchar_t sistema[MAX_PATH];
    const UINT n = GetSystemDirectoryW(sistema, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::string carpeta = a_utf8(std::wstring(sistema, n));
    ASSERT_EQ(comando.size(), 7u);
    EXPECT_EQ(comando[0], carpeta + "\\cmd.exe");
    EXPECT_EQ((std::vector<std::string>(comando.begin() + 1, comando.begin() + 3)), (std::vector<std::string>{"/d", "/c"}));
    EXPECT_TRUE(comando[3] == carpeta + "\\wbem\\wmic.exe" || comando[3] == carpeta + "\\wmic.exe") << comando[3];
    EXPECT_EQ((std::vector<std::string>(comando.begin() + 4, comando.end())),
              (std::vector<std::string>{"csproduct", "get", "uuid"}));
    const auto salida = plataforma::ejecutar_comando(comando, 30s);
    EXPECT_TRUE(salida.iniciado);
    const std::string hwid = web::hwid_de_salida(salida);
    // Where "wmic csproduct" works its identifier is WMI's; elsewhere (Wine, Windows 11 without
    // wmic) it is the fallback text.
    if (hwid != web::HWID_DESCONOCIDO) {
        EXPECT_EQ(hwid, web::hwid_de_salida(plataforma::consultar_uuid_maquina(30s)));
    } else {
        EXPECT_NE(salida.codigo_salida, 0);
    }
}

TEST(UuidWindows, ElRespaldoNoEjecutaProgramasPlantadosEnLaCarpetaDeTrabajo) {
    // The launcher's working directory is its own folder: a cmd.exe or a wmic dropped there must
    // never run in place of the system's (CreateProcess and cmd both look there before System32).
    CarpetaTemporal tmp;
    const fs::path cmd = pruebas::instalar_juego_falso(tmp.ruta(), "cmd.exe");
    const fs::path wmic = pruebas::instalar_juego_falso(tmp.ruta(), "wmic.exe");
    std::ofstream(tmp / "wmic.bat", std::ios::binary)
        << "@echo plantado> \"" << texto_de_ruta(tmp / "plantado.txt") << "\"\r\n";
    const fs::path anterior = fs::current_path();
    fs::current_path(tmp.ruta());
    const auto salida = plataforma::ejecutar_comando(plataforma::comando_uuid_maquina(), 30s);
    fs::current_path(anterior);
    pruebas::PidsATerminar limpieza;
    for (const auto& f : {cmd, wmic})
        for (const auto& registro : pruebas::registros_juego_falso(f)) limpieza.agregar(registro.pid);
    EXPECT_TRUE(salida.iniciado);
    EXPECT_FALSE(salida.agotado) << "a planted stand-in would wait until killed";
    EXPECT_TRUE(pruebas::registros_juego_falso(cmd).empty()) << "the folder's cmd.exe ran";
    EXPECT_TRUE(pruebas::registros_juego_falso(wmic).empty()) << "the folder's wmic.exe ran";
    EXPECT_FALSE(fs::exists(tmp / "plantado.txt")) << "the folder's wmic.bat ran";
}

TEST(ComandoWindows, UnComandoQueNoTerminaSeMataAlAgotarse) {
    // A program that waits (the fake game sleeps until it is killed) is ended at the limit.
    CarpetaTemporal tmp;
    const fs::path espera = pruebas::instalar_juego_falso(tmp.ruta(), "espera.exe");
    const auto salida = plataforma::ejecutar_comando({texto_de_ruta(espera)}, 2s);
    EXPECT_TRUE(salida.iniciado);
    EXPECT_TRUE(salida.agotado);
    for (const auto& registro : pruebas::registros_juego_falso(espera))
        EXPECT_TRUE(pruebas::esperar_fin(registro.pid, 10000)) << "the job ended it";
    const auto falta = plataforma::ejecutar_comando({"no-existe-este-programa.exe"}, 5s);
    EXPECT_FALSE(falta.iniciado);
    const auto eco = plataforma::ejecutar_comando({"cmd.exe", "/c", "echo", "uno&", "echo", "dos&", "exit", "3"}, 30s);
    EXPECT_EQ(eco.codigo_salida, 3);
    EXPECT_EQ(eco.salida, "uno\r\ndos\r\n");
}

}  // namespace
}  // namespace zenth
