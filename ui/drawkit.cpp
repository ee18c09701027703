// PLACEHOLDER
#include "ui/drawkit.h"
// Defines the drawing interface with empty bodies: no rectangle is stored and nothing is drawn.
// CoordField gives 0 for every text, and the two shared objects keep their initial values.
RectCorners CurrentRect;
TextSettings SavedTextSettings;
int CoordField(const std::string&, int) { return 0; }
void SetRect(int16_t, int16_t, int16_t, int16_t) {}
void SetRectFromText(const std::string&) {}
void DrawDeepFrame(int16_t, int16_t, int16_t, int16_t) {}
void DrawRaisedPanel(int16_t, int16_t, int16_t, int16_t) {}
void DrawRaisedPanelInset(int16_t, int16_t, int16_t, int16_t) {}
void DrawDeepFrame() {}
void DrawRaisedPanel() {}
void DrawRaisedPanelInset() {}
void DrawCheckBox(int16_t, int16_t, int16_t, const std::string&, bool) {}
