# Optional builds that look for memory and undefined-behaviour faults. Both change how every target
# is compiled, so they must be set before any target is made; neither is used by the normal build.
#
# NORLA_SANITIZE: AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer. Any report
# ends the process with an error, so a sanitized run of the suite fails on the first fault.
# NORLA_FUZZ: the parsers' fuzz targets in tests/fuzz become libFuzzer programs (clang only) and the
# library gets libFuzzer's coverage instrumentation; without it each target is an ordinary program
# that replays its saved corpus.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(norla_clang ON)
else()
  set(norla_clang OFF)
endif()

option(NORLA_SANITIZE "Build everything with -fsanitize=address,undefined" OFF)
option(NORLA_FUZZ "Build the fuzz targets in tests/fuzz with libFuzzer (clang)" ${norla_clang})

if(NORLA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(norla_clang)
    # clang 14's function-type check emits prologue data that does not assemble in coroutine frames.
    add_compile_options(-fno-sanitize=function)
  else()
    # g++ warns of "maybe uninitialized" values inside the instrumented standard library.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  # Compressed debug sections keep the instrumented programs small enough for the tests that copy
  # the running program into a small volume (a 128 MiB one), and reports keep their file and line.
  add_link_options(-fsanitize=address,undefined -Wl,--compress-debug-sections=zlib)
endif()

if(NORLA_FUZZ)
  if(NOT norla_clang)
    message(FATAL_ERROR "NORLA_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  # Coverage for the fuzzer in every object; linking with the same flag brings the runtime that
  # the ordinary programs need for it, and the fuzz targets add libFuzzer itself.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
