// One libFuzzer program per target: ZENTH_OBJETIVO_FUZZ names the entry of objetivos.h.
#include "fuzz/objetivos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    return zenth::fuzz::ZENTH_OBJETIVO_FUZZ(datos, tamano);
}
