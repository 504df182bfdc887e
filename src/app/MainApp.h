// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: creates the one main window and owns it.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

namespace tessoral {

class TSLWindow;

class MainApp : public QApplication {
    Q_OBJECT
public:
    MainApp(int& argc, char** argv);
    ~MainApp() override;

    // Creates the main window, runs its set-up (the About dialog), shows it
    // and runs the message loop; returns the exit code. A non-empty `file`
    // is opened once the window is shown.
    int Run(const std::string& file = {});
    TSLWindow* MainWindow() const { return window_.get(); }

private:
    void MainWindowFactory();
    std::unique_ptr<TSLWindow> window_;
};

}  // namespace tessoral
