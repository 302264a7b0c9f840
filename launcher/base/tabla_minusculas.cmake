# The Unicode lower-case table that minusculas.cpp includes, generated from the Unicode Character
# Database (Debian: unicode-data). The library lists ZENTH_TABLA_MINUSCULAS among its sources.
set(ZENTH_UCD_DIR "/usr/share/unicode" CACHE PATH "Folder with UnicodeData.txt, SpecialCasing.txt and DerivedCoreProperties.txt")
set(ZENTH_TABLA_MINUSCULAS ${CMAKE_BINARY_DIR}/generated/tabla_minusculas.h)
add_custom_command(
  OUTPUT ${ZENTH_TABLA_MINUSCULAS}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/launcher/base/generar_minusculas.py ${ZENTH_UCD_DIR} ${ZENTH_TABLA_MINUSCULAS}
  DEPENDS ${CMAKE_SOURCE_DIR}/launcher/base/generar_minusculas.py
          ${ZENTH_UCD_DIR}/UnicodeData.txt ${ZENTH_UCD_DIR}/SpecialCasing.txt ${ZENTH_UCD_DIR}/DerivedCoreProperties.txt
  COMMENT "Generating the Unicode lower-case table"
  VERBATIM)
