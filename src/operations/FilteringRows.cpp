// SPDX-License-Identifier: GPL-3.0-or-later
// Spatial filtering and noise: the rows of the operations table.
#include "operations/RowBuilders.h"

namespace tessoral {

void AddFilteringRows(std::vector<OperationRow>& rows) {
    (void)rows;
}

}  // namespace tessoral
