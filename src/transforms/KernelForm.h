// Which form of their inner loops the FFT engine and the transforms run.
// Every form gives the same bytes; the automatic choice takes the widest one
// the processor has. Tests and benchmarks force each form in turn.
#pragma once

namespace tessoral::transforms {

enum class KernelForm {
    Automatic,  // the widest form this processor runs
    Scalar,     // one value at a time
    Baseline,   // four lanes, compiled for the baseline instruction set
    Avx2,       // four lanes in 256-bit registers
};

// Returns false, and changes nothing, when the processor cannot run `form`.
bool SetKernelForm(KernelForm form);
// The form in use, never Automatic.
KernelForm ActiveKernelForm();
bool ProcessorHasAvx2();

}  // namespace tessoral::transforms
