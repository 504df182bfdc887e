// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the tests of the main window and the document commands: image
// files in a temporary folder, opening them through the scripted dialogs,
// sizing the client area exactly, running the message loop with a deadline,
// and acting on real modal dialogs without ever hanging.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

#include "ScriptedDialogs.h"
#include "image/ImageFormats.h"
#include "resources/Commands.h"
#include "support/BmpBuilder.h"
#include "view/gui/ImageView.h"

namespace tessoral::testing {

// Writes a BMP file of the given size and depth (8 bits: 256 gray levels)
// and returns its path.
inline std::string WriteImage(const std::string& path, int width, int height, unsigned bits = 8) {
    WriteBytes(path, BmpBuilder(width, height, bits).Build());
    return path;
}

// The unusable-file message as the program shows it for `path`: its text,
// and below it the reason the reader itself gives for that file.
inline std::string UnusableText(const std::string& path) {
    DibImage probe;
    std::string reason;
    EXPECT_FALSE(LoadImageFile(probe, path, &reason)) << path << " is read";
    EXPECT_FALSE(reason.empty()) << "no reason for " << path;
    return "The image file is not usable by this program.\n" + reason;
}

// Opens `path` through the scripted open dialog, with the one-time format
// warning treated as already shown.
inline void OpenThroughDialog(ScriptedWindow& w, const std::string& path, bool readOnly = false) {
    w->Doc().FormatWarningShown = true;
    w.dialogs->Expect(Answer::OpenFile(path, readOnly));
    ASSERT_TRUE(w->RunCommand(CM_OPEN));
    ASSERT_TRUE(w->Doc().ImageLoaded);
    ASSERT_EQ(w->Doc().FileName, path);
}

// Resizes the window until its client area (the viewport, without the scroll
// bars that the new size may bring) is exactly `size`.
inline void SetClientSize(TSLWindow* window, QSize size) {
    for (int i = 0; i < 8; ++i) {
        QApplication::processEvents();
        const QSize now = window->View()->viewport()->size();
        if (now == size) return;
        window->resize(window->size() + (size - now));
    }
    QApplication::processEvents();
    ASSERT_EQ(window->View()->viewport()->size(), size) << "the client area cannot be given this size";
}

// Runs `body` inside the application's own message loop and returns the
// code the loop was left with. The program leaves its loop only as its main
// window goes away; when `window` is still shown after `body`, the loop is
// left with kStillRunning, and a loop that is still running at the deadline
// (the window gone but the loop not left) with kTimedOut.
inline constexpr int kStillRunning = 1001;
inline constexpr int kTimedOut = 1002;
inline int RunInMessageLoop(const QWidget* window, const std::function<void()>& body, int deadlineMs = 60000) {
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
        body();
        if (window->isVisible()) QCoreApplication::exit(kStillRunning);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &guard, [] { QCoreApplication::exit(kTimedOut); });
    deadline.start(deadlineMs);
    return QApplication::exec();
}

// Acts on real modal dialogs as they come up. Each step is offered the
// active modal widget, polled every 10 ms, and returns true once it has
// dealt with it (anything that blocks, such as a click that opens another
// box, must be posted with Later). When the steps are not all done by the
// deadline, the driver records a failure and closes whatever modal widget is
// up, so that the dialog under test returns instead of hanging.
class ModalDriver {
public:
    using Step = std::function<bool(QWidget* modal)>;

    explicit ModalDriver(int deadlineMs = 60000) : deadlineMs_(deadlineMs) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    ~ModalDriver() { timer_.stop(); }

    ModalDriver& Then(Step step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    void Start() {
        clock_.start();
        timer_.start(10);
    }
    bool Done() const { return steps_.empty(); }

    // Runs `fn` from the message loop, after the current step returns.
    static void Later(QObject* context, std::function<void()> fn) { QTimer::singleShot(0, context, std::move(fn)); }

private:
    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!steps_.empty() && modal != nullptr && modal != handled_ && steps_.front()(modal)) {
            handled_ = modal;
            steps_.pop_front();
        }
        if (steps_.empty()) {
            timer_.stop();
            return;
        }
        if (clock_.elapsed() > deadlineMs_) {
            if (!failed_) ADD_FAILURE() << "the expected dialog did not come up in time";
            failed_ = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            } else if (modal != nullptr) {
                modal->close();
            } else {
                timer_.stop();
            }
        }
    }

    int deadlineMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::deque<Step> steps_;
    QPointer<QWidget> handled_;
    bool failed_ = false;
};

// Counts the paint events of the client area, so that a test can tell the
// area was invalidated.
class ClientPaints : public QObject {
public:
    explicit ClientPaints(TSLWindow* window) : viewport_(window->View()->viewport()) {
        viewport_->installEventFilter(this);
    }
    ~ClientPaints() override { viewport_->removeEventFilter(this); }
    // Lets every pending repaint happen, then starts counting from 0.
    void Reset() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        count_ = 0;
    }
    int Count() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        return count_;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count_;
        return false;
    }

private:
    QWidget* viewport_;
    int count_ = 0;
};

}  // namespace tessoral::testing
