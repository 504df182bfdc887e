// Runs the GUI tests inside one QApplication, offscreen unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>

#include "platform/Fonts.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The program's settings (the recent files) go to a folder of this run,
    // never to the user's own.
    char config[] = "/tmp/tessoral-gui-tests-XXXXXX";
    if (mkdtemp(config) == nullptr) return 1;
    setenv("XDG_CONFIG_HOME", config, 1);
    QApplication app(argc, argv);
    tessoral::UseApplicationFont();  // as MainApp does
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(config);
    return result;
}
