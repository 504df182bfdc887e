// Temporary definitions of main-window members whose real versions are being
// written in their subsystem folders. Whoever implements a member deletes it
// here in the same change. This file must be empty (and removed) before release.
#include <QPainter>

#include "app/TSLWindow.h"
#include "transforms/SubWindow.h"

namespace tessoral {

// ops/PointCommands.cpp, ops/FilterCommands.cpp
void TSLWindow::CmNegate() {}
void TSLWindow::CmBitplane() {}
void TSLWindow::CmGraySlice() {}
void TSLWindow::CmLowpass() {}
void TSLWindow::CmHighpass() {}
void TSLWindow::CmHighBoost() {}
void TSLWindow::CmVertical() {}
void TSLWindow::CmHorizontal() {}
void TSLWindow::CmSlopeUp() {}
void TSLWindow::CmSlopeDown() {}
void TSLWindow::RunFilter(const std::array<std::int8_t, 9>&) {}

// transforms/Fft.cpp (core): weak, so the core's own definitions win once they exist.
__attribute__((weak)) void DibImage::BuildTwiddleTables() {}
__attribute__((weak)) void DibImage::FreeTwiddleTables() {}

// view/InfoCommands.cpp, view/ImageView.cpp, view/TitleScreen.cpp
void TSLWindow::CmStatistics() {}
void TSLWindow::CmAbout() {}
void TSLWindow::PaintClient(QPainter&, const QRect&) {}
void TSLWindow::PaintTitle(QPainter&) {}

// ops/SlicingDialogs.cpp
int QtDialogService::Bitplane(QWidget*, BitplaneTransfer&) { return ID_CANCEL; }
int QtDialogService::GraySlice(QWidget*, SliceTransfer&) { return ID_CANCEL; }
// view/AboutDialog.cpp
void QtDialogService::About(QWidget*) {}

}  // namespace tessoral
