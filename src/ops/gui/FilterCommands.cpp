// The Filter and Edge Detection commands: each stores its nine weights in the
// window's Kernel and runs the 3 x 3 filter over the pixels, in its classic
// causal form or, with Textbook Filters on, in the textbook form.
#include "app/TSLWindow.h"
#include "ops/Convolve3x3.h"
#include "ops/Kernels.h"
#include "ops/TextbookFilter.h"

namespace tessoral {

void TSLWindow::RunFilter(const std::array<std::int8_t, 9>& weights) {
    // All nine entries, so that nothing of an earlier filter's weights remains.
    Kernel = weights;
    if (TextbookFilters) {
        ConvolveTextbook(DibImage, weights);
    } else {
        Convolve3x3(DibImage, weights);
    }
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
