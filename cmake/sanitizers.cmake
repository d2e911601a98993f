# Sanitizer builds: -DPELORA_SANITIZE=address,undefined or =thread. Every
# report is fatal (no recovery), so a finding fails the test that caused it;
# the runtime options that make it so live in scripts/sanitizer-env.sh.
set(PELORA_SANITIZE "" CACHE STRING "Sanitizers: address,undefined or thread (empty: none)")
if(PELORA_SANITIZE)
  if(PELORA_SANITIZE MATCHES "thread" AND PELORA_SANITIZE MATCHES "address")
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  add_compile_options(-fsanitize=${PELORA_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${PELORA_SANITIZE})
  # GCC's flow analysis sees through the sanitizers' instrumentation poorly and
  # reports uninitialised reads inside the standard library's own headers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# Code loaded into a process we do not build (the web engine's own processes
# load the bridge's extension) cannot carry a sanitizer runtime.
function(pelora_without_sanitizers target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "^-fsanitize|^-fno-sanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()
