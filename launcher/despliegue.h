// Deployment settings: one definition, read by every subsystem from here.
//
// Build-time defaults come from the ZENTH_* CMake cache variables; an optional "despliegue.json"
// next to the executable overrides any of them without rebuilding. Values such as the launcher
// key are secrets: nothing here ever prints them.
#pragma once

#include <filesystem>
#include <string>

namespace zenth {

inline constexpr const char* ARCHIVO_DESPLIEGUE = "despliegue.json";

struct Despliegue {
    std::string WEB_BASE_URL;
    std::string LAUNCHER_KEY;
    std::string SERVER_IP;
    // Decimal, 1-65535; despliegue.json may change it for a server on another port.
    std::string SERVER_PORT = "7777";
    // Absolute path of a PEM bundle; empty means the system trust store.
    std::string CA_CERTIFICADOS;
    // base64 of a raw 32-byte Ed25519 public key; empty means updates cannot be authenticated.
    std::string CLAVE_PUBLICA_ACTUALIZACION;

    std::string direccion_servidor() const { return SERVER_IP + ":" + SERVER_PORT; }
};

Despliegue despliegue_por_defecto();

// Reads "despliegue.json" in base_dir over the defaults. A missing file is not an error; a
// malformed one prints one "[ERROR] " line and leaves the defaults. A relative CA_CERTIFICADOS is
// made absolute against base_dir.
Despliegue cargar_despliegue(const std::filesystem::path& base_dir);

// The process-wide settings: the defaults until start-up installs the loaded ones.
const Despliegue& despliegue();
void establecer_despliegue(Despliegue d);

}  // namespace zenth
