// Internal seams between the graphics surface's files: pixel writes and the fill style's spans.
#pragma once

// Writes one pixel in the given colour; anything off the screen is ignored.
void PlotPixel(int x, int y, int colour);
// Fills pixels x1..x2 (inclusive, either order) of row y with the current fill style, clipped.
void FillSpan(int y, int x1, int x2);
// Marks the rectangle (inclusive, inside the screen) as changed, for the presenters.
void MarkDirty(int x1, int y1, int x2, int y2);
