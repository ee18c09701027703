# Writes the stroked font file IN as a C++ array into OUT, so the program carries its own copy.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
    message(FATAL_ERROR "the stroked font ${IN} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(byte "0x[0-9a-f][0-9a-f],")
string(REGEX REPLACE "(${byte}${byte}${byte}${byte}${byte}${byte}${byte}${byte}${byte}${byte}${byte}${byte})"
    "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// The stroked font built into the program, made at build time from ${IN}\n"
"// (Debian's hershey-fonts-data; see NOTICE for its acknowledgement).\n"
"#include \"platform/fonts.h\"\n\n"
"const unsigned char EmbeddedStrokedFont[] = {\n    ${bytes}\n};\n"
"const std::size_t EmbeddedStrokedFontSize = sizeof EmbeddedStrokedFont;\n")
file(RENAME "${OUT}.tmp" "${OUT}")
