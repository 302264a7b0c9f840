# Writes SALIDA in sha256sum's format ("<digest>  <name>"), one line per file of ARCHIVOS (empty
# entries skipped), names relative to BASE, so that `sha256sum -c SHA256SUMS` run in BASE checks
# the release.
#   cmake -DSALIDA=... -DBASE=... -DARCHIVOS="a;b" -P SumasSha256.cmake
set(_lineas "")
foreach(_archivo IN LISTS ARCHIVOS)
  if(_archivo STREQUAL "")
    continue()
  endif()
  if(NOT EXISTS "${_archivo}")
    message(FATAL_ERROR "SHA256SUMS: missing ${_archivo}")
  endif()
  file(SHA256 "${_archivo}" _digesto)
  file(RELATIVE_PATH _nombre "${BASE}" "${_archivo}")
  string(APPEND _lineas "${_digesto}  ${_nombre}\n")
endforeach()
file(WRITE "${SALIDA}.parcial" "${_lineas}")
file(RENAME "${SALIDA}.parcial" "${SALIDA}")
