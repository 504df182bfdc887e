// The Filter and Edge Detection commands: each stores its nine weights in the
// image's Kernel and runs the 3 x 3 filter over the pixels, in its classic
// causal form or, with Textbook Filters on, in the textbook form.
#include "ops/TextbookFilter.h"
#include "ops/gui/OperationCommands.h"

namespace tessoral {

void FilterCommand(CommandContext& context, const std::array<std::int8_t, 9>& weights, const char* stepName) {
    const bool textbook = context.TextbookFiltersOn();
    context.Doc().Apply(stepName, [&](DibImage& image) {
        // All nine entries, so that nothing of an earlier filter's weights remains.
        image.Kernel = weights;
        if (textbook) {
            ConvolveTextbook(image);
        } else {
            image.Convolve3x3();
        }
        return true;
    });
    context.InvalidateView();
}

}  // namespace tessoral
