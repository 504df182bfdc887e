// Temporary definitions of main-window members whose real versions are being
// written in their subsystem folders. Whoever implements a member deletes it
// here in the same change. This file must be empty (and removed) before release.
#include <QPainter>

#include "app/TSLWindow.h"
#include "transforms/SubWindow.h"

namespace tessoral {

// transforms/Fft.cpp (core): weak, so the core's own definitions win once they exist.
__attribute__((weak)) void DibImage::BuildTwiddleTables() {}
__attribute__((weak)) void DibImage::FreeTwiddleTables() {}


}  // namespace tessoral
