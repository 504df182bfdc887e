// SPDX-License-Identifier: GPL-3.0-or-later
// Selections and what follows them: the rows of the operations table.
#include <new>

#include "operations/RowBuilders.h"
#include "ops/Crop.h"

namespace tessoral {

namespace {

// crop:x=X,y=Y,w=W,h=H: the rectangle kept, from the top-left pixel.
OperationRow Crop() {
    // With the syntax empty, the help text is built from the parameters; command 0 gets the row a
    // number of its own.
    OperationRow row = Row({"crop", "", "keeps the W x H pixels whose top-left pixel is X,Y (from the top-left)", 0,
                            "&Geometry", "&Crop", "", "Crop"},
                           Offer::Any);
    // Columns count from 0, so the last start is one below the largest size.
    ParamSpec x = IntegerParam("x", "&X (left column)", 0, kMaxDimension - 1, 0, "the left column kept, from 0");
    ParamSpec y = IntegerParam("y", "&Y (top row)", 0, kMaxDimension - 1, 0, "the top row kept, from 0");
    ParamSpec w = IntegerParam("w", "&Width", 1, kMaxDimension, 256, "the width kept, in pixels");
    ParamSpec h = IntegerParam("h", "&Height", 1, kMaxDimension, 256, "the height kept, in pixels");
    x.required = y.required = w.required = h.required = true;
    row.params = {x, y, w, h};
    row.run = [](DibImage& image, const Params& values) {
        const CropRect rect{values.Integer("x"), values.Integer("y"), values.Integer("w"), values.Integer("h")};
        // The parameter ranges do not know the image: x=200 and w=100 both pass them, yet together
        // need 300 columns. The rectangle is judged against the actual size here, before CropImage
        // runs.
        const std::string problem = CropProblem(rect, image.Width, image.Height);
        if (!problem.empty()) throw OperationRefused("crop: " + problem);
        // The rectangle has passed CropProblem by now, so false is reported as memory running out.
        if (!CropImage(image, rect)) throw std::bad_alloc();
    };
    return row;
}

}  // namespace

void AddRegionRows(std::vector<OperationRow>& rows) {
    rows.push_back(Crop());
}

}  // namespace tessoral
