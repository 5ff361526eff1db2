# Writes a C++ file that registers the bytes of a compiled .res with the
# host stand-in at start-up. Inputs: RES, OUT.
file(READ "${RES}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from the compiled resources; do not edit.\n#include <cstddef>\n#include \"w32host/operator.h\"\nnamespace {\nconst unsigned char kRes[${size}] = {\n${bytes}\n};\nstruct Registrar {\n  Registrar() { w32host::RegisterModuleResources(kRes, sizeof kRes); }\n} registrar;\n}  // namespace\n")
