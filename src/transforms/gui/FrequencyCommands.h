// SPDX-License-Identifier: GPL-3.0-or-later
// The Frequency menu's commands: Spectrum shows the spectrum window beside
// the image (its notch brush applies its notches as one Notch Filter step,
// As Image the spectrum as one Spectrum step);
// Frequency Filter and Notch Filter run their rows through the parameter
// dialog with a live preview on the image, the spectrum window showing the
// filter's transfer function and the filtered spectrum meanwhile.
#pragma once

#include <vector>

#include "platform/CommandContext.h"

namespace tessoral {

class SpectrumWindow;

// Adds the flows of the rows spectrum, ffilter and notch found in `rows`.
void AddFrequencyFlows(OperationFlows& flows, const std::vector<OperationRow>& rows);

// The spectrum window the flows made for `owner`, or null before.
SpectrumWindow* SpectrumWindowOf(QWidget* owner);
// Deletes it, if there is one: the owner does so before its document goes,
// which the window follows.
void DeleteSpectrumWindow(QWidget* owner);

}  // namespace tessoral
