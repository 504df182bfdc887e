// SPDX-License-Identifier: GPL-3.0-or-later
// A replacement of the global operator new for tests of out-of-memory paths
// and of memory kept after an operation: counts the blocks that are live and
// can make one chosen allocation fail.
#pragma once

namespace tessoral::testing {

// Blocks obtained through operator new (any form) and not yet released.
long LiveAllocations();

// While it lives, allocation number `n` from now on (0 = the next one)
// throws std::bad_alloc; all others succeed.
class FailAllocation {
public:
    explicit FailAllocation(long n);
    ~FailAllocation();
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;
    // True once the chosen allocation has been refused.
    bool Happened() const;
};

}  // namespace tessoral::testing
