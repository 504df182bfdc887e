#include <csignal>

#include "app/MainApp.h"

int main(int argc, char** argv) {
    // A write beyond the file-size limit fails with an error instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    tessoral::MainApp app(argc, argv);
    return app.Run();
}
