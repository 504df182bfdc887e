// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "app/MainApp.h"

namespace {

// Returns the exit status 2, so a caller can print the message and leave with a single return
// statement.
int Usage(const std::string& message) {
    std::cerr << "tessoral: " << message << "\nTry 'tessoral --help' for more information.\n";
    return 2;
}

void PrintHelp() {
    std::cout << "Usage: tessoral [FILE]\n"
                 "       tessoral --help | --version\n"
                 "\n"
                 "Studies 256-level grayscale images. With FILE, opens it once the About box\n"
                 "is closed, as Open does.\n"
                 "\n"
                 "Read: BMP, PNG, TIFF, JPEG, PBM, PGM, PPM (plain and raw).\n"
                 "Written by Save and Save As, by the name's extension: .bmp, .png, .tif/.tiff,\n"
                 ".pgm/.ppm/.pnm (PGM for 8-bit identity-gray-ramp images, PPM otherwise);\n"
                 "a name of no known format gets .bmp. JPEG is read only.\n"
                 "\n"
                 "Qt's own options (-platform, -display, ...) are accepted as well.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // A write beyond the file-size limit fails with an error instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    // --help and --version answer at once, without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // What follows "--" is a file name, so `tessoral -- --help` gets past this loop and opens
        // a file called --help.
        if (a == "--") break;
        if (a != "--help" && a != "-h" && a != "--version") continue;
        // The word has to stand alone: both `--help x` and `x --help` end as usage errors.
        if (argc != 2) return Usage(a + " takes no arguments");
        if (a == "--version") {
            std::cout << "tessoral " << TESSORAL_VERSION << "\n";
        } else {
            PrintHelp();
        }
        return 0;
    }
    // Built before the second loop, which would otherwise refuse an option such as -platform as
    // unknown.
    tessoral::MainApp app(argc, argv);  // takes Qt's own options out of argv
    std::string file;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        // A lone "-" has size 1 and passes as a file name.
        if (options && a.size() > 1 && a[0] == '-') return Usage("unknown option '" + a + "'");
        // An empty argument leaves `file` empty, so a name after it is still accepted.
        if (!file.empty()) return Usage("only one FILE can be opened");
        file = a;
    }
    // `file` is empty here when no name was given.
    return app.Run(file);
}
