// BGI-style drawing over the system's own 640x480 framebuffer of 16 colour indices.
#pragma once
#include <cstdint>
#include <string>

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;

// The standard EGA/VGA colour numbers.
// clang-format off
enum : int {
    Black = 0, Blue, Green, Cyan, Red, Magenta, Brown, LightGray,
    DarkGray, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White
};
// clang-format on
// Fill patterns the system uses.
enum : int { EmptyFill = 0, SolidFill = 1, InterleaveFill = 9 };
// Fonts: 0 the 8x8 bitmap font, 2 the small stroked font.
enum : int { DefaultFont = 0, SmallFont = 2 };
enum : int { HorizDir = 0 };
enum : int { CopyPut = 0 };
// GraphResult codes used here.
enum : int { grOk = 0, grNotDetected = -2, grInvalidDriver = -11 };

struct TextSettings {
    int font = DefaultFont;
    int direction = HorizDir;
    int charsize = 1;
    int horiz = 0;  // left
    int vert = 2;   // top
};

// 0xRRGGBB of each colour index.
extern const uint32_t EgaPalette[16];

void DetectGraph(int* driver, int* mode);
// Opens the display through the backend; path is where fonts are looked for first ("" = current
// directory). Sets GraphResult.
void InitGraph(int* driver, int* mode, const char* path);
// The last result; reading it clears it to grOk.
int GraphResult();
void CloseGraph();

void SetColor(int colour);
int GetColor();
void SetFillStyle(int pattern, int colour);
// Inclusive rectangles; any coordinates, clipped at the screen's edge.
void Bar(int x1, int y1, int x2, int y2);
void Line(int x1, int y1, int x2, int y2);
void Rectangle(int x1, int y1, int x2, int y2);
void Circle(int x, int y, int radius);
// Fills every pixel 4-connected to (x, y) that is not of the border colour, with the fill style.
void FloodFill(int x, int y, int border);
void SetTextStyle(int font, int direction, int charsize);
void GetTextSettings(TextSettings* settings);
// Text with its top-left corner at (x, y); text is code-page-857 bytes.
void OutTextXY(int x, int y, const std::string& text);

// Bytes needed to hold the block (x1,y1)-(x2,y2) for GetImage.
unsigned ImageSize(int x1, int y1, int x2, int y2);
void GetImage(int x1, int y1, int x2, int y2, void* buffer);
void PutImage(int x, int y, const void* buffer, int op);

int GetPixel(int x, int y);
void PutPixel(int x, int y, int colour);

// The framebuffer, row-major, ScreenWidth * ScreenHeight colour indices.
const uint8_t* FrameBuffer();
// Grows by one at every change of the framebuffer; presenters compare it with what they showed.
uint32_t FrameVersion();

// A changed area of the framebuffer, inclusive, inside the screen.
struct DirtyRect {
    int x1, y1, x2, y2;
};
// At most this many areas are kept; more are joined into the nearest.
constexpr int MaxDirtyRects = 16;
// Copies the areas changed since the previous call into out and forgets them; returns how many.
// Every pixel written with a new value lies in one of them.
int TakeDirtyRects(DirtyRect out[MaxDirtyRects]);
// True if some pixel changed since the areas were last taken.
bool AnyDirty();
