// The surface's two fonts: the built-in 8x8 bitmap font and the stroked font, read from a file
// or else from the program's own copy.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Draws text in the bitmap font, top-left at (x, y), each font pixel as size x size screen pixels,
// in the current colour; advances 8 * size pixels per byte.
void DrawBitmapText(int x, int y, const std::string& text, int size);

// The file the stroked font is read from.
constexpr const char* StrokedFontFile = "futural.jhf";
// The same font's file built into the program at build time (a generated source).
extern const unsigned char EmbeddedStrokedFont[];
extern const std::size_t EmbeddedStrokedFontSize;
// Directories searched for the stroked font after the InitGraph path; "" is the current
// directory. Defaults to the current directory, then /usr/share/hershey-fonts.
void SetFontSearchDirs(const std::vector<std::string>& dirs);
// Whether the built-in copy is the search's last place: yes unless a test of a font that cannot
// be had says no.
void UseEmbeddedStrokedFont(bool use);
// Loads the stroked font on first use, looking in first_dir (if not empty), then the search
// directories, then the built-in copy; later calls answer from memory until ForgetStrokedFont.
bool StrokedFontReady(const std::string& first_dir);
void ForgetStrokedFont();
// Draws text in the loaded stroked font with the glyph cell's top-left at (x, y), scaled for the
// given size (4 is the table's size), in the current colour.
void DrawStrokedText(int x, int y, const std::string& text, int size);
