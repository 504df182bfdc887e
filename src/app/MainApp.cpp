#include "app/MainApp.h"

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

int MainApp::Run() {
    MainWindowFactory();
    window_->SetupHook();
    window_->show();
    const int code = exec();
    window_.reset();
    return code;
}

}  // namespace tessoral
