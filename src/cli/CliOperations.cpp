/*
 * Builds a fixed table of image operations, each with its name, its syntax, the images it is
 * offered for and a parser for the text after the colon. Parsing and running are separate: a
 * parser only checks its text and fills in a Runner, and the image is touched when that Runner is
 * called later. Argument errors can therefore be reported before an image exists. The filters pass
 * their weights through the image's own Kernel field, which they set just before convolving.
 */
#include "cli/CliOperations.h"

#include <new>

#include "ops/ConvertToGray.h"
#include "ops/Kernels.h"
#include "ops/SliceFields.h"
#include "ops/TextbookFilter.h"

namespace tessoral::cli {
namespace {

// An operation without parameters.
OperationSpec Plain(const char* name, Offer offer, void (*op)(DibImage&)) {
    // The lambda keeps the pointer, not a copy of the text, so `name` must outlive the table; the
    // string literals passed in Operations() do.
    return {name, name, offer, [name, op](const std::string& argument, Runner& run) -> std::string {
                if (!argument.empty()) return std::string(name) + " takes no argument";
                run = op;
                return {};
            }};
}

// bitplane:MASK, MASK a decimal number from 0 to 255. Mask 255 keeps the
// pixels, as the bitplane command does with all eight planes selected.
OperationSpec Bitplane() {
    return {"bitplane", "bitplane:MASK", Offer::Gray, [](const std::string& argument, Runner& run) -> std::string {
                std::string usage = "bitplane takes a MASK from 0 to 255";
                // At most three digits keeps the sum below 1000, so it cannot overflow: "007"
                // gives 7, while "0255" is refused for its length.
                if (argument.empty() || argument.size() > 3) return usage;
                int mask = 0;
                for (char c : argument) {
                    if (c < '0' || c > '9') return usage;
                    mask = mask * 10 + (c - '0');
                }
                if (mask > 255) return usage;
                run = [mask](DibImage& image) {
                    // The mask is stored for 255 too; only the work on the pixels is skipped.
                    image.PlaneMask = static_cast<std::uint16_t>(mask);
                    if (image.PlaneMask != 255) image.MaskBitplane();
                };
                return {};
            }};
}

// slice:START,END,INSIDE[,OUTSIDE], checked as the gray-level slicing
// command checks its four fields; without OUTSIDE the values outside the
// range keep theirs, as with a blank field.
OperationSpec Slice() {
    return {"slice", "slice:START,END,INSIDE[,OUTSIDE]", Offer::Gray,
            [](const std::string& argument, Runner& run) -> std::string {
                // Starting with one empty field means back() is valid from the first character on.
                std::vector<std::string> fields(1);
                for (char c : argument) {
                    if (c == ',') fields.emplace_back();
                    else fields.back() += c;
                }
                // "10,20,5" gives three fields and gains a blank fourth; "10,20,5," already ends
                // in a blank one, so both mean the same.
                if (fields.size() == 3) fields.emplace_back();
                if (fields.size() != 4) return "slice takes START,END,INSIDE[,OUTSIDE]";
                const SliceSettings s = CheckSliceFields(fields[0], fields[1], fields[2], fields[3]);
                if (s.check != SliceCheck::Ok) return SliceCheckText(s.check);
                // The checked settings are copied into the Runner, as `s` is gone once the parser
                // returns.
                run = [s](DibImage& image) { image.SliceGrayLevels(s.start, s.end, s.inside, s.outside); };
                return {};
            }};
}

// A 3 x 3 filter with its nine weights: NAME the classic causal form in
// place, NAME:textbook the non-causal one computed from the old pixels.
OperationSpec Filter(const char* name, const Kernel3x3& weights) {
    // The weights are captured by reference, so they must live as long as the table; a temporary
    // kernel would dangle.
    return {name, name, Offer::Gray, [name, &weights](const std::string& argument, Runner& run) -> std::string {
                if (argument.empty()) {
                    run = [&weights](DibImage& image) {
                        image.Kernel = weights;
                        image.Convolve3x3();
                    };
                    return {};
                }
                if (argument != "textbook") return std::string(name) + " takes no argument but 'textbook'";
                run = [&weights](DibImage& image) {
                    image.Kernel = weights;
                    ConvolveTextbook(image);
                };
                return {};
            }};
}

}  // namespace

const std::vector<OperationSpec>& Operations() {
    // Built on the first call and kept until the program ends, so references and pointers to its
    // entries stay valid.
    static const std::vector<OperationSpec> table = {
        Plain("negate", Offer::Gray, [](DibImage& image) { image.Negate(); }),
        Bitplane(),
        Slice(),
        Filter("lowpass", kLowpass),
        Filter("highpass", kHighpass),
        Filter("highboost", kHighBoost),
        Filter("vertical", kVertical),
        Filter("horizontal", kHorizontal),
        Filter("slope-up", kSlopeUp),
        Filter("slope-down", kSlopeDown),
        Plain("dct8x8", Offer::Square256, [](DibImage& image) { image.Dct8x8(); }),
        Plain("dft8x8", Offer::Square256, [](DibImage& image) { image.Dft8x8(); }),
        Plain("dft256", Offer::Square256, [](DibImage& image) { image.Dft256x256(); }),
        Plain("gray", Offer::Any, [](DibImage& image) {
            // A Runner returns nothing, so a failed conversion is reported by an exception;
            // MaxLevel is then left as it was.
            if (!ConvertToGray(image)) throw std::bad_alloc();
            image.MaxLevel = 255;
        }),
    };
    return table;
}

}  // namespace tessoral::cli
