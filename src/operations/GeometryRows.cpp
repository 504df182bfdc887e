// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry, two images and binary morphology: the rows of the operations table.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "image/ImageFormats.h"
#include "operations/RowBuilders.h"
#include "ops/Calculator.h"
#include "ops/ConvertToGray.h"
#include "ops/Geometry.h"
#include "ops/Morphology.h"

namespace tessoral {

namespace {

// Builds five rows of the operations table, for resizing, turning, mirroring, combining two images
// and morphology, and appends them in a set order. Each builder fills in the texts, the parameter
// specs, sometimes a check over the values, and a run function that changes the image in place.
// The run functions turn parameter text into the enums of the pixel functions, and a false result
// from one of those becomes an OperationRefused. The calculator also loads a second image, which
// is kept for each version of its file. The rows carry command 0, so Operations() numbers them in
// the order they are appended.
const char* const kGeometryMenu = "&Geometry";

// Begins with a colon because it is joined to the operation's name, giving "scale: the image is
// compressed or ...". The callers wrap the name in std::string first, as two character pointers
// cannot be added.
const char* const kUnusable = ": the image is compressed or of a depth this operation does not take";

// scale:w=,h=,factor=,method=: to w x h pixels, or by a factor; one side
// given keeps the proportions.
OperationRow ScaleRow() {
    OperationRow row = Row({"scale", "scale:w=W,h=H,factor=F,method=nearest|bilinear|bicubic",
                            "to W x H pixels (one of them: the other keeps the proportions) or F times the size, by "
                            "nearest, bilinear or bicubic sampling (bilinear and bicubic as OpenCV's resize)",
                            0, kGeometryMenu, "&Scale...", "", "Scale"},
                           Offer::Any);
    ParamSpec w = IntegerParam("w", "&Width", 1, kMaxDimension, 256, "the new width in pixels; automatic: from the height or the factor");
    ParamSpec h = IntegerParam("h", "&Height", 1, kMaxDimension, 256, "the new height in pixels; automatic: from the width or the factor");
    // An optional parameter starts out unset in DefaultParams, so the 256 above does not count as
    // a size, and run can tell a side that was given from one it must work out.
    w.optional = h.optional = true;
    ParamSpec factor = RealParam("factor", "&Factor", 0.001, 64, 1, 3,
                                 "the new size as a multiple of the old when neither width nor height is given");
    ParamSpec method = ChoiceParam("method", "&Method", {"nearest", "bilinear", "bicubic"}, "bilinear",
                                   "nearest: the pixel under each new pixel's centre; bilinear, bicubic: "
                                   "interpolated (a palette image by its colours)");
    row.params = {w, h, factor, method};
    row.check = [](const Params& v) -> std::string {
        // A factor of exactly 1 counts as no factor: w=100,factor=1 passes and w=100,factor=2 is
        // refused.
        if ((v.Given("w") || v.Given("h")) && v.Given("factor") && v.Number("factor") != 1)
            return "scale takes w and h or a factor, not both";
        return {};
    };
    row.run = [](DibImage& image, const Params& v) {
        // The sizes stay in double until they have been held against kMaxDimension, so a large
        // product is refused before it is narrowed to int.
        const double oldW = image.Width, oldH = image.Height;
        double newW = 0, newH = 0;
        if (v.Given("w") || v.Given("h")) {
            // The missing side follows the given one, rounded to the nearest pixel. For a 640 x
            // 480 image with h=100 the width is floor(640 * 100 / 480 + 0.5) = floor(133.83) =
            // 133. With both sides given the proportions are free.
            newW = v.Given("w") ? v.Number("w") : std::floor(oldW * v.Number("h") / oldH + 0.5);
            newH = v.Given("h") ? v.Number("h") : std::floor(oldH * v.Number("w") / oldW + 0.5);
        } else {
            // Without a factor the default of 1 keeps the size. Halves round up: 3 pixels at
            // factor 0.5 give floor(1.5 + 0.5) = 2.
            newW = std::floor(oldW * v.Number("factor") + 0.5);
            newH = std::floor(oldH * v.Number("factor") + 0.5);
        }
        // A thin image can round down to nothing: 1000 x 2 with w=100 gives a height of floor(0.2
        // + 0.5) = 0, which is raised to 1.
        newW = std::max(newW, 1.0);
        newH = std::max(newH, 1.0);
        // The specs limit w, h and factor one by one, but a side derived from the proportions or
        // from a factor can still pass the limit, and that depends on the image, so it is tested
        // here and not in check.
        if (newW > kMaxDimension || newH > kMaxDimension)
            throw OperationRefused("scale: the result would be " + std::to_string(static_cast<long long>(newW)) +
                                   " x " + std::to_string(static_cast<long long>(newH)) +
                                   " pixels, more than " + std::to_string(kMaxDimension) + " on a side");
        const std::string& m = v.Text("method");
        // Bilinear is the last branch, so it also stands for a text that matches neither of the
        // other two.
        const ScaleMethod method = m == "nearest" ? ScaleMethod::Nearest
                                   : m == "bicubic" ? ScaleMethod::Bicubic
                                                    : ScaleMethod::Bilinear;
        if (!Scale(image, static_cast<int>(newW), static_cast<int>(newH), method))
            throw OperationRefused(std::string("scale") + kUnusable);
    };
    return row;
}

// rotate:90|180|270, clockwise.
OperationRow RotateRow() {
    OperationRow row = Row({"rotate", "rotate:90|180|270", "turned clockwise by 90, 180 or 270 degrees", 0,
                            kGeometryMenu, "&Rotate...", "", "Rotate"},
                           Offer::Any);
    row.params = {ChoiceParam("degrees", "&Degrees clockwise", {"90", "180", "270"}, "90",
                              "the quarter turns, clockwise; 90 and 270 swap the width and the height")};
    row.run = [](DibImage& image, const Params& v) {
        // The choice stays text until here. The parser lets through the three listed values alone,
        // so std::stoi gets plain digits.
        if (!Rotate(image, std::stoi(v.Text("degrees")))) throw OperationRefused(std::string("rotate") + kUnusable);
    };
    return row;
}

// flip:h|v.
OperationRow FlipRow() {
    OperationRow row = Row({"flip", "flip:h|v", "mirrored left to right (h) or top to bottom (v)", 0, kGeometryMenu,
                            "&Flip...", "", "Flip"},
                           Offer::Any);
    row.params = {ChoiceParam("axis", "&Axis", {"h", "v"}, "h", "h: left and right change places; v: top and bottom")};
    row.run = [](DibImage& image, const Params& v) {
        // Any text but "v" mirrors left to right, in line with the default "h".
        if (!Flip(image, v.Text("axis") == "v" ? FlipAxis::Vertical : FlipAxis::Horizontal))
            throw OperationRefused(std::string("flip") + kUnusable);
    };
    return row;
}

// The second image of the calculator as 8-bit values: a gray image's own
// (the values the gray operations work on), any other image's gray levels
// as Convert to Gray gives them. Read once for each version of the file (its
// size and time of change), so the dialog's preview does not read it again.
std::shared_ptr<const DibImage> SecondOperand(const std::string& path) {
    return KeptForVersion<std::shared_ptr<const DibImage>>(path, [&path] {
        auto image = std::make_shared<DibImage>();
        std::string reason;
        // A failed load leaves by exception with the loader's reason in the message, so the caller
        // needs no test for a null image.
        if (!LoadImageFile(*image, path, &reason))
            throw OperationRefused("calc: " + path + ": The image file is not usable by this program. (" + reason +
                                   ")");
        // A gray image skips the conversion and keeps its raw values, whatever its palette shows.
        // The conversion changes the loaded copy in memory, not the file.
        if (!Classify(*image).GrayImage && !ConvertToGray(*image))
            throw OperationRefused("calc: " + path + ": The image file is not usable by this program. (no pixels)");
        // The result is const because the same image can be handed out again on later calls.
        return std::shared_ptr<const DibImage>(std::move(image));
    });
}

// calc:op=,with=FILE,range=clip|rescale: the image and a second one of the
// same size, pixel by pixel.
OperationRow CalcRow() {
    OperationRow row = Row({"calc", "calc:op=OP,with=FILE,range=clip|rescale",
                            "each pixel with the same pixel of FILE (the same size): OP add, subtract, difference "
                            "(128 + a - b), absdiff, average, multiply (a b / 255), min, max, and, or or xor, "
                            "limited to 0 to 255 or rescaled to it",
                            0, kGeometryMenu, "Image Calc&ulator...", "", "Image Calculator"});
    row.params = {
        ChoiceParam("op", "&Operation",
                    {"add", "subtract", "difference", "absdiff", "average", "multiply", "min", "max", "and", "or",
                     "xor"},
                    "subtract", "how the two values a (this image) and b (the second) combine"),
        ParamSpec{},
        ChoiceParam("range", "&Range", {"clip", "rescale"}, "clip",
                    "clip: results held to 0 to 255; rescale: the lowest result becomes 0, the highest 255"),
    };
    // The empty ParamSpec in the list above holds this place and is filled in through the
    // reference. The index must follow if the list is reordered, and the list must not grow while
    // the reference is in use. The order also counts for the parser, which gives an unnamed first
    // value to op.
    ParamSpec& with = row.params[1];
    with.key = "with";
    with.label = "&Second image";
    with.kind = ParamKind::File;
    with.required = true;
    with.help = "the image of the same size whose pixels are b (a colour image by its gray levels)";
    row.check = [](const Params& v) -> std::string {
        // The generic parser already refuses an empty file name; this covers values that were set
        // without it.
        if (v.Text("with").empty()) return "calc needs a second image (with=FILE)";
        return {};
    };
    row.run = [](DibImage& image, const Params& v) {
        // The shared pointer is held until the run ends, so the second image outlives the
        // calculation.
        const std::shared_ptr<const DibImage> other = SecondOperand(v.Text("with"));
        // Pixels are paired by position, so both sides must agree exactly; nothing is cropped or
        // scaled to fit.
        if (other->Width != image.Width || other->Height != image.Height)
            throw OperationRefused("calc: " + v.Text("with") + " is " + std::to_string(other->Width) + " x " +
                                   std::to_string(other->Height) + " pixels and the image " +
                                   std::to_string(image.Width) + " x " + std::to_string(image.Height) +
                                   ": the two must be the same size");
        const std::optional<CalcOp> op = CalcOpNamed(v.Text("op"));
        if (!op) throw OperationRefused("calc: no operation '" + v.Text("op") + "'");
        const CalcRange range = v.Text("range") == "rescale" ? CalcRange::Rescale : CalcRange::Clip;
        if (!Calculate(image, *other, *op, range)) throw OperationRefused(std::string("calc") + kUnusable);
    };
    return row;
}

// morph:op=,element=,size=K: erosion, dilation, opening, closing or the
// inner boundary with a flat element of odd size.
OperationRow MorphRow() {
    OperationRow row = Row({"morph", "morph:op=erode|dilate|open|close|boundary,element=square|cross|disk,size=K",
                            "morphology with a K x K square, cross or disk (K odd): erode (the minimum under the "
                            "element), dilate (the maximum), open, close, boundary (the image minus its erosion); "
                            "binary on two-level images, as OpenCV's morphologyEx",
                            0, "&Morphology", "&Binary Morphology...", "", "Binary Morphology"});
    row.params = {
        ChoiceParam("op", "&Operation", {"erode", "dilate", "open", "close", "boundary"}, "erode",
                    "erode: the minimum under the element; dilate: the maximum; open: erode then dilate; close: "
                    "dilate then erode; boundary: the image minus its erosion"),
        ChoiceParam("element", "&Element", {"square", "cross", "disk"}, "square",
                    "the shape of the element, centred on each pixel"),
        IntegerParam("size", "&Size", 1, kMorphLargest, 3, "the element's width and height in pixels, odd"),
    };
    row.check = [](const Params& v) -> std::string {
        // The spec can express a range but not oddness. An odd size gives the element a middle
        // pixel to centre on: size 3 reaches one pixel to each side, while 4 is refused.
        if (v.Integer("size") % 2 == 0) return "morph: size must be odd, not " + std::to_string(v.Integer("size"));
        return {};
    };
    row.run = [](DibImage& image, const Params& v) {
        const std::string& o = v.Text("op");
        // Erode is the last branch and matches the default of the spec. A new choice needs a line
        // here too, or it would run as an erosion.
        const MorphOp op = o == "dilate" ? MorphOp::Dilate
                           : o == "open" ? MorphOp::Open
                           : o == "close" ? MorphOp::Close
                           : o == "boundary" ? MorphOp::Boundary
                                             : MorphOp::Erode;
        const std::string& e = v.Text("element");
        const MorphElement element = e == "cross" ? MorphElement::Cross
                                     : e == "disk" ? MorphElement::Disk
                                                   : MorphElement::Square;
        if (!Morphology(image, op, element, v.Integer("size"))) throw OperationRefused(std::string("morph") + kUnusable);
    };
    return row;
}

}  // namespace

// The order of the calls matters: Operations() hands out command numbers by position, so a row put
// between two others shifts the numbers of the rows after it.
void AddGeometryRows(std::vector<OperationRow>& rows) {
    rows.push_back(ScaleRow());
    rows.push_back(RotateRow());
    rows.push_back(FlipRow());
    rows.push_back(CalcRow());
    rows.push_back(MorphRow());
}

}  // namespace tessoral
