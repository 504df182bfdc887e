// SPDX-License-Identifier: GPL-3.0-or-later
// The FFT engine: the complex numbers of the transforms, the twiddle
// tables, and the in-place transform of a row. Plain C++, no Qt.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace tessoral {

// Two 64-bit floats, real part then imaginary part.
struct Complex {
    double re;
    double im;
};

// Four twiddle factors side by side, one per lane of the FFT's vector form.
struct alignas(32) TwiddleLanes {
    double re[4];
    double im[4];
};

// The twiddle factors of the FFT: level l (0..8) holds 2^l entries.
// Lanes[l] (levels 2 to 7) holds the same entries regrouped for the vector
// form: with h = 2^l and q = h/4, entry t*h + r (t 0..3, r 0..h-1) holds in
// lane m the entry (r + m*t*q) mod h of level l. HalfLanes7 regroups level 7
// for lanes half as far apart: with h = 128, entry t*h + r (t 0..7)
// holds in lane m the entry (r + 16*m*t) mod h.
struct TwiddleSet {
    std::array<std::unique_ptr<Complex[]>, 9> Level;
    std::array<std::unique_ptr<TwiddleLanes[]>, 9> Lanes;
    std::unique_ptr<TwiddleLanes[]> HalfLanes7;
};

// A new set of tables; throws std::bad_alloc when memory runs out.
std::unique_ptr<TwiddleSet> BuildTwiddleSet();

// The process's one set, built on the first call (safely from any thread)
// and never changed after; throws std::bad_alloc, and builds again on the
// next call, when memory runs out.
const TwiddleSet& Twiddles();

// The transform of row[0..N-1] in place, N = 2^L with 1 <= L <= 8: positive
// exponent, divided by N, natural order. Entries from N on are left alone.
void Fft(Complex* row, std::int16_t N, std::int16_t L, const TwiddleSet& tables = Twiddles());

}  // namespace tessoral
