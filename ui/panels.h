// The panels drawn once (header, car) and the about box.
#pragma once
#include <cstdint>

// The car panel's corners, read from its coordinate text by DrawCarPanel; 0 before.
extern int16_t CarPanelX1, CarPanelX2, CarPanelY1, CarPanelY2;

void DrawHeaderPanel();
void DrawCarPanel();
// Draws the car only for code 255.
void DrawCar(int code);
void ShowAboutBox();
