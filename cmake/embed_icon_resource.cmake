# cmake -DICO=<file.ico> -DID=<number> -DOUTPUT=<file.cpp> -P embed_icon_resource.cmake
# Writes the icon file's bytes as the program's table of icon resources.
file(READ ${ICO} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${ICO}; do not edit.
#include \"platform/posix/icon_resources.h\"

namespace {
const unsigned char icon_file[${size}] = {
    ${bytes}};
}  // namespace

extern \"C\" const pelora::platform::posix::IconResource executable_icon_resources[] = {
    {${ID}, icon_file, sizeof icon_file},
    {0, nullptr, 0},
};
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
