// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, drawn at the usual sizes.
#pragma once

#include <QIcon>
#include <QImage>

namespace tessoral {

// The icon drawn at `size` x `size` pixels.
QImage TessoralIconImage(int size);
QIcon TessoralIcon();

}  // namespace tessoral
