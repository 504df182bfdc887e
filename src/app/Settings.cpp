// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Settings.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantMap>

namespace tessoral::settings {
namespace {

// Whether the file at `path` may be opened as settings: a regular file, or
// nothing yet in a folder that is a folder or not there yet.
bool Usable(const QString& path) {
    struct stat st {};
    const QByteArray file = QFile::encodeName(path);
    if (::stat(file.constData(), &st) == 0) return S_ISREG(st.st_mode);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::stat(folder.constData(), &st) != 0 || S_ISDIR(st.st_mode);
}

// What is kept while the file cannot be used.
QVariantMap& ThisRunOnly() {
    static QVariantMap values;
    return values;
}

}  // namespace

QString FileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tessoral/tessoral.ini");
}

QVariant Value(const QString& key, const QVariant& fallback) {
    const QString path = FileName();
    if (!Usable(path)) return ThisRunOnly().value(key, fallback);
    return QSettings(path, QSettings::IniFormat).value(key, fallback);
}

void SetValue(const QString& key, const QVariant& value) {
    const QString path = FileName();
    if (!Usable(path)) {
        ThisRunOnly().insert(key, value);
        return;
    }
    QSettings(path, QSettings::IniFormat).setValue(key, value);
}

}  // namespace tessoral::settings
