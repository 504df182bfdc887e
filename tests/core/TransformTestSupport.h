// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the transform tests: a 256x256 image in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/TransformReference.h"
#include "image/DibImage.h"
#include "transforms/Fft.h"
#include "transforms/Transforms.h"
#include "core/FormTest.h"

namespace tessoral::testing {

// A 256x256 image of one byte per pixel, as the transforms receive it.
struct SquareImage {
    DibImage image;

    explicit SquareImage(const reference::Pixels& pixels) {
        image.Pixels.Allocate(65536);
        std::memcpy(image.Pixels.data(), pixels.data(), 65536);
        image.Width = 256;
        image.Height = 256;
        (void)Twiddles();  // the process's tables, built before any transform runs
    }

    reference::Pixels Result() const {
        return reference::Pixels(image.Pixels.data(), image.Pixels.data() + 65536);
    }
};

// Where two images first differ, for failure messages.
inline std::string FirstDifference(const reference::Pixels& a, const reference::Pixels& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i])
            return "row " + std::to_string(i / 256) + " column " + std::to_string(i % 256) + ": " +
                   std::to_string(a[i]) + " against " + std::to_string(b[i]);
    }
    return "none";
}

// Each named image through the shipped operation (`run`) and through the
// plain transcription (`reference`, in place): the same bytes.
inline void ExpectSameAsReference(std::initializer_list<std::pair<const char*, reference::Pixels>> images,
                                  const std::function<void(reference::Pixels&)>& reference,
                                  const std::function<reference::Pixels(const reference::Pixels&)>& run) {
    for (const auto& [name, in] : images) {
        reference::Pixels expected = in;
        reference(expected);
        const reference::Pixels got = run(in);
        EXPECT_EQ(got, expected) << name << ", first difference at " << FirstDifference(got, expected);
    }
}

}  // namespace tessoral::testing
