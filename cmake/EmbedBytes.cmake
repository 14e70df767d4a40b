# cmake -DINPUT=FILE -DOUTPUT=FILE.inc -P EmbedBytes.cmake: writes INPUT's
# bytes as a C++ initializer list ("0x89, 0x50, ..."), for a file the program
# builds in rather than reads at run time.
file(READ ${INPUT} hex HEX)
get_filename_component(name ${INPUT} NAME)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
string(REGEX REPLACE "((0x.., ){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "// Made by the build from ${name}; do not edit.\n${bytes}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
