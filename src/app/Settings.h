// SPDX-License-Identifier: GPL-3.0-or-later
// The program's settings, kept between runs in Tessoral/tessoral.ini of the
// user's configuration folder ($XDG_CONFIG_HOME, or ~/.config): the recent
// files, Textbook Filters, Standard Shortcuts, what the compare view shows.
//
// The file is read and written only while it is a regular file (or not
// there yet). Anything else in its place (a FIFO, a device, a folder) is
// left alone: opening a FIFO to read it would wait for a writer for ever.
// The settings then hold for this run only.
#pragma once

#include <QString>
#include <QVariant>

namespace tessoral::settings {

// The settings file's path.
QString FileName();
QVariant Value(const QString& key, const QVariant& fallback = {});
void SetValue(const QString& key, const QVariant& value);

}  // namespace tessoral::settings
