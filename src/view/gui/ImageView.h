// The image view's drawing, shared by the main window's paint handler and
// the paint benchmark.
#pragma once

#include <QFont>
#include <QRect>

#include "view/ViewModel.h"

class QPainter;
class QWidget;

namespace tessoral {

class DibImage;
class ReducedCache;

inline constexpr const char* kDisplayWarning =
    "The current display driver does not support 256 colors.  You may not be able to correctly view images with 256 "
    "gray levels or colors.";
inline constexpr const char* kDisplayWarningCaption = "Problem.";

// The display's colour bits per pixel, as the view asks for them. Tests
// install their own query; null restores the real one.
using DisplayDepthQuery = int (*)(const QWidget* client);
void SetDisplayDepthQuery(DisplayDepthQuery query);
int DisplayDepth(const QWidget* client);

// Draws the part of the image of `width` x `height` pixels that lies in
// `update`, with the image's top-left corner at (0, 0) of the painter, at
// `zoom`: enlarged, every pixel a solid square of whole device pixels (with
// the grid and the values at the largest zooms); reduced, every block as
// its average. Only that part is converted, straight into the painter's
// image where the painter draws on one in whole device pixels; nothing is
// kept afterwards.
// A reduction is drawn from `cache` where one is given (see ReducedCache).
void DrawImageRegion(QPainter& painter, const DibImage& image, const QRect& update, Scale zoom, int width, int height,
                     ReducedCache* cache = nullptr);

// The title font: "Times New Roman" (or Liberation Serif, its
// metric-compatible substitute), italic, normal weight, without
// antialiasing, at the largest pixel size whose character cell (ascent plus
// descent) is at most 20 pixels, stretched so that its average character
// width is 10 pixels.
QFont TitleFont();

}  // namespace tessoral
