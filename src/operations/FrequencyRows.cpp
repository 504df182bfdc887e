// SPDX-License-Identifier: GPL-3.0-or-later
// The Fourier domain of images of any size: the rows of the operations table.
#include "operations/RowBuilders.h"

namespace tessoral {

void AddFrequencyRows(std::vector<OperationRow>& rows) {
    (void)rows;
}

}  // namespace tessoral
