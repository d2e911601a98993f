# libFuzzer targets (clang only): -DPELORA_FUZZ=ON. Everything is compiled with
# coverage instrumentation and ASan+UBSan; only the fuzz targets link the
# fuzzer's own main.
option(PELORA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(PELORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PELORA_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # clang 14 cannot emit the function-type check into coroutine bodies that
  # carry coverage counters ("Cannot represent a difference across sections").
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
