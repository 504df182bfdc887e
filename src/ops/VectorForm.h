// Which form of their inner loops the point operations and the 3 x 3 filter
// run. Every form gives the same bytes; the automatic choice takes the widest
// one the processor has. Tests and benchmarks force each form in turn.
#pragma once

namespace tessoral::ops {

enum class VectorForm {
    Automatic,  // the widest form this processor runs
    Baseline,   // 128-bit vectors of the baseline instruction set
    Avx2,       // 256-bit vectors
};

// Returns false, and changes nothing, when the processor cannot run `form`.
bool SetVectorForm(VectorForm form);
// The form in use, never Automatic.
VectorForm ActiveVectorForm();
bool ProcessorHasAvx2();

}  // namespace tessoral::ops
