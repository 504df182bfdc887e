// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainApp.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "app/TSLWindow.h"
#include "platform/Fonts.h"

namespace tessoral {

MainApp::MainApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tessoral"));
    setApplicationVersion(QStringLiteral(TESSORAL_VERSION));
    setDesktopFileName(QStringLiteral("tessoral"));
    // The same fonts on every machine (platform/Fonts.h).
    UseApplicationFont();
    // The program shows exactly one main window; closing a dialog must not end it.
    setQuitOnLastWindowClosed(false);
}

MainApp::~MainApp() = default;

void MainApp::MainWindowFactory() { window_ = std::make_unique<TSLWindow>(); }

int MainApp::Run(const std::string& file) {
    MainWindowFactory();
    window_->SetupHook();
    window_->show();
    // A file named on the command line opens once the window is up, through
    // the same path as Open, with its messages.
    if (!file.empty()) {
        const std::string path = QFile::encodeName(QFileInfo(QFile::decodeName(file.c_str())).absoluteFilePath()).toStdString();
        QTimer::singleShot(0, window_.get(), [this, path] { window_->OpenFromOutside(path); });
    }
    const int code = exec();
    window_.reset();
    return code;
}

}  // namespace tessoral
