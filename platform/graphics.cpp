// PLACEHOLDER
#include "platform/graphics.h"
const uint32_t EgaPalette[16] = {};
static uint8_t placeholder_fb[ScreenWidth * ScreenHeight];
void DetectGraph(int*, int*) {}
void InitGraph(int*, int*, const char*) {}
int GraphResult() { return 0; }
void CloseGraph() {}
void SetColor(int) {}
int GetColor() { return 0; }
void SetFillStyle(int, int) {}
void Bar(int, int, int, int) {}
void Line(int, int, int, int) {}
void Rectangle(int, int, int, int) {}
void Circle(int, int, int) {}
void FloodFill(int, int, int) {}
void SetTextStyle(int, int, int) {}
void GetTextSettings(TextSettings*) {}
void OutTextXY(int, int, const std::string&) {}
unsigned ImageSize(int, int, int, int) { return 0; }
void GetImage(int, int, int, int, void*) {}
void PutImage(int, int, const void*, int) {}
int GetPixel(int, int) { return 0; }
void PutPixel(int, int, int) {}
const uint8_t* FrameBuffer() { return placeholder_fb; }
uint32_t FrameVersion() { return 0; }
