// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry, two images and binary morphology: the rows of the operations table.
#include "operations/RowBuilders.h"

namespace tessoral {

void AddGeometryRows(std::vector<OperationRow>& rows) {
    (void)rows;
}

}  // namespace tessoral
