#include "app/TSLWindow.h"

namespace tessoral {

void TSLWindow::CmAbout() { Dialogs().About(this); }

void TSLWindow::CmStatistics() { MessageBox(StatisticsText(DibImage), "Image Statistics", MB_OK_INFORMATION); }

}  // namespace tessoral
