// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's icon as PNG files at the usual sizes, for installing
// into the hicolor icon theme: make-icons OUTDIR
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "resources/Icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icons OUTDIR\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(dir) || !tessoral::TessoralIconImage(size).save(dir + QStringLiteral("/tessoral.png"))) {
            std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
