# Debian ships no mingw-w64 builds of the libraries the portable core uses, so
# the Windows build compiles them from Debian's own source packages (the same
# versions the Linux build links), fetched by scripts/fetch-windows-sources.sh.
# Each becomes a static library under the target name the tree links on Linux.

set(PELORA_DEBIAN_SOURCES "${PROJECT_SOURCE_DIR}/.cache/debian-src" CACHE PATH
    "Folder holding the unpacked Debian source packages brotli, simdjson and zlib")

function(pelora_debian_source out package)
  file(GLOB _dirs LIST_DIRECTORIES true "${PELORA_DEBIAN_SOURCES}/${package}-[0-9]*")
  list(FILTER _dirs EXCLUDE REGEX "\\.(tar|dsc|gz|xz)")
  if(NOT _dirs)
    message(FATAL_ERROR "No ${package} source in ${PELORA_DEBIAN_SOURCES}; run scripts/fetch-windows-sources.sh")
  endif()
  list(GET _dirs 0 _dir)
  set(${out} ${_dir} PARENT_SCOPE)
endfunction()

# Brotli: the decoder only; the encoder runs in the host's build-time generator.
pelora_debian_source(BROTLI_SRC brotli)
file(GLOB _brotli_srcs ${BROTLI_SRC}/c/common/*.c ${BROTLI_SRC}/c/dec/*.c)
add_library(pelora_dep_brotlidec STATIC ${_brotli_srcs})
target_include_directories(pelora_dep_brotlidec SYSTEM PUBLIC ${BROTLI_SRC}/c/include)
target_compile_options(pelora_dep_brotlidec PRIVATE -w)
add_library(PkgConfig::BROTLIDEC ALIAS pelora_dep_brotlidec)

# simdjson: the amalgamated single source. GCC does not keep the stack 32-byte
# aligned on Win64, which breaks spilled AVX registers, so only the SSE4.2
# (westmere) and portable kernels are built.
pelora_debian_source(SIMDJSON_SRC simdjson)
add_library(pelora_dep_simdjson STATIC ${SIMDJSON_SRC}/singleheader/simdjson.cpp)
target_include_directories(pelora_dep_simdjson SYSTEM PUBLIC ${SIMDJSON_SRC}/singleheader)
target_compile_definitions(pelora_dep_simdjson PUBLIC
  SIMDJSON_IMPLEMENTATION_HASWELL=0 SIMDJSON_IMPLEMENTATION_ICELAKE=0)
target_compile_options(pelora_dep_simdjson PRIVATE -w)
add_library(simdjson::simdjson ALIAS pelora_dep_simdjson)

# zlib: the inflater alone, for gzip-coded download bodies.
pelora_debian_source(ZLIB_SRC zlib)
add_library(pelora_dep_zlib STATIC ${ZLIB_SRC}/adler32.c ${ZLIB_SRC}/crc32.c
  ${ZLIB_SRC}/inffast.c ${ZLIB_SRC}/inflate.c ${ZLIB_SRC}/inftrees.c ${ZLIB_SRC}/zutil.c)
target_include_directories(pelora_dep_zlib SYSTEM PUBLIC ${ZLIB_SRC})
target_compile_options(pelora_dep_zlib PRIVATE -w)
add_library(PkgConfig::ZLIB ALIAS pelora_dep_zlib)
