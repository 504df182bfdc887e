// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FailingAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Replaces the global operator new and delete so that live blocks are counted and one allocation
// can be made to fail. The new forms go through Obtain and the delete forms through Release,
// sharing these process-wide atomics. FailAllocation holds no state itself: its constructor arms
// the countdown and its destructor disarms it, so two alive at once would overwrite each other.
std::atomic<long> g_live{0};
std::atomic<long> g_countdown{-1};  // allocations to let through; -1: none refused
std::atomic<bool> g_refused{false};

void* Obtain(std::size_t size, std::size_t alignment) {
    // From a countdown of 2, two calls take 2 and 1 and pass; the third takes 0, throws and leaves
    // -1, which refuses nothing more.
    if (g_countdown.load() >= 0 && g_countdown.fetch_sub(1) == 0) {
        g_refused = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken for a failure below.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become 128.
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    if (p == nullptr) throw std::bad_alloc();
    ++g_live;
    return p;
}

void Release(void* p) {
    if (p == nullptr) return;
    --g_live;
    // free accepts blocks of malloc and aligned_alloc alike, so Release needs no alignment.
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Obtain(size, 0); }
void* operator new[](std::size_t size) { return Obtain(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return Obtain(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Obtain(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Obtain(size, 0);
    } catch (...) {
        // The caller gets null, yet Happened still reports the refusal.
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Obtain(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace tessoral::testing {

long LiveAllocations() { return g_live.load(); }

FailAllocation::FailAllocation(long n) {
    // Cleared before arming, so a refusal that follows at once is not wiped out.
    g_refused = false;
    g_countdown = n;
}

FailAllocation::~FailAllocation() { g_countdown = -1; }

bool FailAllocation::Happened() const { return g_refused.load(); }

}  // namespace tessoral::testing
