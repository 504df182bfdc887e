// The Filter and Edge Detection commands: each stores its nine weights in the
// image's Kernel and runs the 3 x 3 filter over the pixels.
#include "app/TSLWindow.h"
#include "ops/Kernels.h"

namespace tessoral {

void TSLWindow::RunFilter(const std::array<std::int8_t, 9>& weights) {
    // All nine entries, so that nothing of an earlier filter's weights remains.
    DibImage.Kernel = weights;
    DibImage.Convolve3x3();
    ImageModified = true;
    InvalidateClient();
}

void TSLWindow::CmLowpass() { RunFilter(kLowpass); }
void TSLWindow::CmHighpass() { RunFilter(kHighpass); }
void TSLWindow::CmHighBoost() { RunFilter(kHighBoost); }
void TSLWindow::CmVertical() { RunFilter(kVertical); }
void TSLWindow::CmHorizontal() { RunFilter(kHorizontal); }
void TSLWindow::CmSlopeUp() { RunFilter(kSlopeUp); }
void TSLWindow::CmSlopeDown() { RunFilter(kSlopeDown); }

}  // namespace tessoral
