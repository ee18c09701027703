// The surface's two fonts: the built-in 8x8 bitmap font and the stroked font read from a file.
#pragma once
#include <string>
#include <vector>

// Draws text in the bitmap font, top-left at (x, y), each font pixel as size x size screen pixels,
// in the current colour; advances 8 * size pixels per byte.
void DrawBitmapText(int x, int y, const std::string& text, int size);

// The file the stroked font is read from.
constexpr const char* StrokedFontFile = "futural.jhf";
// Directories searched for the stroked font after the InitGraph path; "" is the current
// directory. Defaults to the current directory, then /usr/share/hershey-fonts.
void SetFontSearchDirs(const std::vector<std::string>& dirs);
// Loads the stroked font on first use, looking in first_dir (if not empty) and then the search
// directories; later calls answer from memory until ForgetStrokedFont.
bool StrokedFontReady(const std::string& first_dir);
void ForgetStrokedFont();
// Draws text in the loaded stroked font with the glyph cell's top-left at (x, y), scaled for the
// given size (4 is the table's size), in the current colour.
void DrawStrokedText(int x, int y, const std::string& text, int size);
