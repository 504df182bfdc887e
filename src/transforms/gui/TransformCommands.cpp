// The three transform commands of the main window and the progress notice
// they put up while the transform runs.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>

#include <array>
#include <new>

#include "app/TSLWindow.h"
#include "resources/Commands.h"
#include "transforms/Transforms.h"
#include "transforms/gui/SubWindow.h"

namespace tessoral {

namespace {

struct TransformCommand {
    int id;
    const char* text;     // the confirmation, as the user reads it
    const char* caption;
    void (*operation)(tessoral::DibImage&);
};

constexpr std::array<TransformCommand, 3> kTransforms{{
    {CM_DCT8X8, "Transformation may take some time.\nOK to Continue?.", "8x8 Discrete Cosine Transform",
     &Dct8x8},
    {CM_DFT8X8, "Transformation take may some time.\nOK to Continue?.", "8x8 Discrete Fourier Transform",
     &Dft8x8},
    {CM_DFT256, "Transformation may take a few minutes.\nOK to Continue?.", "256x256 Discrete Fourier Transform",
     &Dft256x256},
}};

const TransformCommand& Command(int id) {
    for (const TransformCommand& command : kTransforms) {
        if (command.id == id) return command;
    }
    return kTransforms[0];  // not reached: every caller passes one of the ids above
}

// Puts the notice and whatever the confirmation box uncovered on the screen
// before the transform holds the thread. A newly shown window can be drawn
// only once the window system has mapped it, so wait a little for that;
// user input stays queued until the transform has finished.
void PaintBeforeTransform(TSLWindow& window) {
    constexpr auto kNoInput = QEventLoop::ExcludeUserInputEvents;
    SubWindow* notice = window.ProgressWindow.get();
    if (notice != nullptr) {
        const QWindow* handle = notice->windowHandle();
        QElapsedTimer waited;
        waited.start();
        QApplication::processEvents(kNoInput);
        while (handle != nullptr && !handle->isExposed() && waited.elapsed() < 500) {
            QThread::msleep(2);
            QApplication::processEvents(kNoInput);
        }
        notice->repaint();
    }
    // The main window's invalid area (and the delivery of both drawings).
    QApplication::processEvents(kNoInput);
}

void RunTransform(TSLWindow& window, int id) {
    const TransformCommand& command = Command(id);
    if (window.MessageBox(command.text, command.caption, MB_YESNO_QUESTION) == ID_NO) return;

    window.ShowProgressNotice();
    PaintBeforeTransform(window);

    auto operation = [&window, &command] { command.operation(window.DibImage); };
    try {
        if (window.TransformRunner) {
            window.TransformRunner(id, operation);
        } else {
            operation();
        }
    } catch (const std::bad_alloc&) {
        // The transforms obtain all their working storage before they touch a
        // pixel, so the image is as it was: take the notice down and say why.
        window.ProgressWindow->close();
        window.ProgressWindow.reset();
        window.MessageBox("There is not enough memory for this transformation.", "Problem", MB_OK_STOP);
        return;
    }

    window.ProgressWindow->close();
    window.ProgressWindow.reset();
    window.ImageModified = true;
    window.InvalidateClient();
}

}  // namespace

void TSLWindow::CmDct8x8() { RunTransform(*this, CM_DCT8X8); }
void TSLWindow::CmDft8x8() { RunTransform(*this, CM_DFT8X8); }
void TSLWindow::CmDft256x256() { RunTransform(*this, CM_DFT256); }

void TSLWindow::ShowProgressNotice() {
    if (!ProgressWindow) ProgressWindow = std::make_unique<SubWindow>(this);
    ProgressWindow->show();
    ProgressWindow->setFocus(Qt::OtherFocusReason);
    ProgressWindow->activateWindow();
}

}  // namespace tessoral
