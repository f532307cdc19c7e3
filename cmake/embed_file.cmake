# Script mode: writes OUTPUT, a C++ file that defines resources::SYMBOL from the bytes of INPUT.
if(CRLF)
  file(READ "${INPUT}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  set(staged "${OUTPUT}.crlf")
  file(WRITE "${staged}" "${text}")
  set(INPUT "${staged}")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.part"
  "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace resources\n{\n"
  "    extern const unsigned char ${SYMBOL}[];\n    extern const std::size_t ${SYMBOL}_size;\n"
  "    alignas(16) const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
  "    const std::size_t ${SYMBOL}_size = ${size};\n}\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
