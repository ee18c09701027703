// PLACEHOLDER
#include "ui/panels.h"
int16_t CarPanelX1 = 0, CarPanelX2 = 0, CarPanelY1 = 0, CarPanelY2 = 0;
void DrawHeaderPanel() {}
void DrawCarPanel() {}
void DrawCar(int) {}
void ShowAboutBox() {}
