// SPDX-License-Identifier: GPL-3.0-or-later
// Selections and what follows them: the rows of the operations table.
#include "operations/RowBuilders.h"

namespace tessoral {

void AddRegionRows(std::vector<OperationRow>& rows) {
    (void)rows;
}

}  // namespace tessoral
