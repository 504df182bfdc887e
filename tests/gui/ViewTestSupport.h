// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the view tests: a client area of a given size, the client
// area as drawn, and an image put into the window the way Open leaves it.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>

#include <string>

#include "ScriptedDialogs.h"
#include "app/TSLWindow.h"
#include "image/DibImage.h"
#include "view/gui/ImageView.h"
#include "support/BmpBuilder.h"

namespace tessoral::testing {

// Resizes the window so that its client area is w x h pixels.
inline void SetClientSize(TSLWindow* window, int w, int h) {
    QWidget* viewport = window->View()->viewport();
    for (int tries = 0; tries < 4 && viewport->size() != QSize(w, h); ++tries) {
        window->resize(window->size() + QSize(w, h) - viewport->size());
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(viewport->size(), QSize(w, h));
}

// The client area as the paint handler draws it, one pixel per entry.
inline QImage GrabClient(TSLWindow* window) {
    return window->View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb Rgb(std::uint32_t rrggbb) { return 0xFF000000u | rrggbb; }
inline constexpr QRgb kBlue = 0xFF0000FFu;

// Reads `bytes` as a BMP file into the window's image and sets the fields
// Open sets from it, the view showing it at natural size.
inline void LoadInto(TSLWindow* window, const TempDir& dir, const Bytes& bytes, const std::string& name = "view.bmp") {
    const std::string path = dir / name;
    WriteBytes(path, bytes);
    std::string reason;
    ASSERT_TRUE(window->Doc().DibImage.LoadFromFile(path, &reason)) << reason;
    window->Doc().ImageLoaded = true;
    window->View()->SetImage(&window->Doc().DibImage);
    window->View()->ResetZoom();
    window->Doc().ImageWidth = window->Doc().DibImage.Width;
    window->Doc().ImageHeight = window->Doc().DibImage.Height;
    window->UpdateScrollRanges();
}

inline void ScrollTo(TSLWindow* window, int x, int y) {
    window->View()->horizontalScrollBar()->setValue(x);
    window->View()->verticalScrollBar()->setValue(y);
    QCoreApplication::processEvents();
}

}  // namespace tessoral::testing
