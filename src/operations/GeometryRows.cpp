// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry, two images and binary morphology: the rows of the operations table.
#include <cmath>
#include <string>

#include "operations/RowBuilders.h"
#include "ops/Geometry.h"

namespace tessoral {

namespace {

const char* const kGeometryMenu = "&Geometry";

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
    w.optional = h.optional = true;
    ParamSpec factor = RealParam("factor", "&Factor", 0.001, 64, 1, 3,
                                 "the new size as a multiple of the old when neither width nor height is given");
    ParamSpec method = ChoiceParam("method", "&Method", {"nearest", "bilinear", "bicubic"}, "bilinear",
                                   "nearest: the pixel under each new pixel's centre; bilinear, bicubic: "
                                   "interpolated (a palette image by its colours)");
    row.params = {w, h, factor, method};
    row.check = [](const Params& v) -> std::string {
        if ((v.Given("w") || v.Given("h")) && v.Given("factor") && v.Number("factor") != 1)
            return "scale takes w and h or a factor, not both";
        return {};
    };
    row.run = [](DibImage& image, const Params& v) {
        const double oldW = image.Width, oldH = image.Height;
        double newW = 0, newH = 0;
        if (v.Given("w") || v.Given("h")) {
            newW = v.Given("w") ? v.Number("w") : std::floor(oldW * v.Number("h") / oldH + 0.5);
            newH = v.Given("h") ? v.Number("h") : std::floor(oldH * v.Number("w") / oldW + 0.5);
        } else {
            newW = std::floor(oldW * v.Number("factor") + 0.5);
            newH = std::floor(oldH * v.Number("factor") + 0.5);
        }
        newW = std::max(newW, 1.0);
        newH = std::max(newH, 1.0);
        if (newW > kMaxDimension || newH > kMaxDimension)
            throw OperationRefused("scale: the result would be " + std::to_string(static_cast<long long>(newW)) +
                                   " x " + std::to_string(static_cast<long long>(newH)) +
                                   " pixels, more than " + std::to_string(kMaxDimension) + " on a side");
        const std::string& m = v.Text("method");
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
        if (!Flip(image, v.Text("axis") == "v" ? FlipAxis::Vertical : FlipAxis::Horizontal))
            throw OperationRefused(std::string("flip") + kUnusable);
    };
    return row;
}

}  // namespace

void AddGeometryRows(std::vector<OperationRow>& rows) {
    rows.push_back(ScaleRow());
    rows.push_back(RotateRow());
    rows.push_back(FlipRow());
}

}  // namespace tessoral
