# Writes the weights file's bytes as a C++ array, so the program carries its judge and reads no file
# at run time. Run as cmake -DINPUT=... -DOUTPUT=... -P embed_weights.cmake.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by embed_weights.cmake.\n"
  "#include \"judge/judge.h\"\n\nnamespace judge {\n"
  "alignas(8) const unsigned char shippedWeights[] = {\n${bytes}};\n"
  "const size_t shippedWeightsSize = ${size};\n}  // namespace judge\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
