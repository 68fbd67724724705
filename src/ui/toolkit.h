#pragma once

namespace ui {

/// Twips per pixel on a 96 dpi screen: sizes in twips (1/1440 inch) convert here only.
inline constexpr int kTwipsPerPixel = 15;

/// Pixels of a length in twips, rounded to the nearest pixel.
constexpr int twipsToPixels(int twips) {
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}
/// Twips of a length in pixels.
constexpr int pixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

/// Shows the hourglass (busy) pointer over every window until setDefaultPointer().
void setHourglass();
/// Puts the pointer back to its normal shape, however many times the hourglass was set.
void setDefaultPointer();
/// True while the hourglass is shown.
bool hourglassShown();
/// Lets the window process pending events (repaints, clicks) in the middle of long work.
void processEvents();
/// Lets the window repaint in the middle of long work, without taking clicks or keys (so that no
/// command can start while the work is under way).
void repaintOnly();

}  // namespace ui
