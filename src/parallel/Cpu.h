// SPDX-License-Identifier: GPL-3.0-or-later
// The processor the program runs on, and which form of the vector kernels
// runs (Forms.h picks a kernel's function by it). Every form gives the same
// bytes; the automatic choice takes the widest one the processor has. Tests
// and benchmarks force each form in turn.
#pragma once

// 1 on x86 processors, where the AVX2 forms exist; 0 elsewhere.
#if defined(__x86_64__) || defined(__i386__)
#define TESSORAL_X86 1
#else
#define TESSORAL_X86 0
#endif

namespace tessoral::cpu {

enum class VectorForm {
    Automatic,  // the widest form this processor runs
    Scalar,     // one value at a time, the loops as written down
    Baseline,   // vectors of the baseline instruction set (128 bits)
    Avx2,       // 256-bit vectors
};

bool ProcessorHasAvx2();
// Returns false, and changes nothing, when the processor cannot run `form`.
bool SetVectorForm(VectorForm form);
// The form in use, never Automatic.
VectorForm ActiveVectorForm();

}  // namespace tessoral::cpu
