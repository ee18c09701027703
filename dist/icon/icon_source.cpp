// Build-time tool: writes the C++ source of the window's icon pixels, built into the program.
#include <cstdio>

#include "dist/icon/carimage.h"

// Takes the pixels from CarIcon and prints them as an array to the file named by its one argument;
// exit status 2 means wrong usage, 1 a file error.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.cpp\n", argv[0]);
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint32_t> icon = CarIcon(WindowIconSize);
    // In C++ a const at namespace scope is local to its file; extern lets other sources link to
    // these two.
    std::fprintf(out,
                 "// Generated at build time from the program's own drawing of the car.\n"
                 "#include <cstdint>\n"
                 "extern const int WindowIconSide = %d;\n"
                 "extern const uint32_t WindowIconPixels[] = {\n",
                 WindowIconSize);
    // Eight pixels a line: i = 7 and i = 15 end one.
    for (size_t i = 0; i < icon.size(); ++i)
        std::fprintf(out, "0x%08xu,%s", icon[i], i % 8 == 7 ? "\n" : "");
    std::fprintf(out, "};\n");
    // Output is buffered, so a full disk may show only when fclose flushes it.
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
