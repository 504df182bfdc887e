// SPDX-License-Identifier: GPL-3.0-or-later
#include "parallel/Cpu.h"

#include <atomic>

namespace tessoral::cpu {
namespace {

VectorForm Widest() { return ProcessorHasAvx2() ? VectorForm::Avx2 : VectorForm::Baseline; }

// The static is set up on the first call, so the widest form is in use until SetVectorForm stores
// another.
std::atomic<VectorForm>& Active() {
    static std::atomic<VectorForm> form{Widest()};
    return form;
}

}  // namespace

bool ProcessorHasAvx2() {
#if TESSORAL_X86
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
#else
    return false;
#endif
}

bool SetVectorForm(VectorForm form) {
    // Automatic is resolved before the store, so Active() never holds it and ActiveVectorForm can
    // return the value as it is.
    if (form == VectorForm::Automatic) form = Widest();
    if (form == VectorForm::Avx2 && !ProcessorHasAvx2()) return false;
    Active().store(form, std::memory_order_relaxed);
    return true;
}

VectorForm ActiveVectorForm() { return Active().load(std::memory_order_relaxed); }

}  // namespace tessoral::cpu
