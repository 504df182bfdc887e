// SPDX-License-Identifier: GPL-3.0-or-later
// The Info menu's commands: Image Statistics, the Histogram window and About.
#pragma once

#include "platform/CommandContext.h"

namespace tessoral {

class HistogramWindow;

void ImageStatisticsCommand(CommandContext& context);
void AboutCommand(CommandContext& context);
// Shows the histogram window beside the owner, making it the first time
// (`window` null); returns it.
HistogramWindow* HistogramCommand(CommandContext& context, HistogramWindow* window);

}  // namespace tessoral
