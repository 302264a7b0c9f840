/*
 * Builds /bin/sh argument lists that print the UUID header line, then a value given inline or read
 * from a file.
 */
#include "tests/support/comando_prueba.h"

namespace zenth::pruebas {

std::vector<std::string> comando_uuid(const std::string& uuid) {
    return {"/bin/sh", "-c", "printf 'UUID\\n%s\\n' '" + uuid + "'"};
}

std::vector<std::string> comando_uuid_de_archivo(const std::filesystem::path& archivo) {
    return {"/bin/sh", "-c", "echo UUID; cat '" + archivo.string() + "'"};
}

}  // namespace zenth::pruebas
