// SPDX-License-Identifier: GPL-3.0-or-later
// The one way vector kernels are written and chosen.
//
// A kernel is written once, in a file named *.forms.cpp. The build compiles
// that file once for each vector form (see TESSORAL_VECTOR_FORMS in
// CMakeLists.txt), with the form's compile flags and with TESSORAL_FORM set
// to its name, so that what the file defines in namespace TESSORAL_FORM
// lands in Baseline, Avx2 and so on. Inside the file, kVectorBytes is the
// width of the form's vectors. A header declares the entry points of every
// form with TESSORAL_FORMS_DECLARE, and the caller picks the one to run at
// one point with TESSORAL_FORM_PICK, which gives nullptr for the scalar
// form: the loops as written down, which the caller keeps beside it.
//
// A kernel file is compiled for instruction sets the processor may lack, so
// everything it defines besides its entry points has internal linkage or is
// always inlined, and it instantiates no library template: the linker could
// otherwise keep a copy compiled for AVX2 for code that runs everywhere.
#pragma once

#include "parallel/Cpu.h"

// Declares `declarations` (functions, objects) in the namespace of every
// form, inside the namespace where it is written.
#define TESSORAL_FORMS_DECLARE(...)        \
    namespace Baseline {                   \
    __VA_ARGS__                            \
    }                                      \
    namespace Avx2 {                       \
    __VA_ARGS__                            \
    }

#ifndef TESSORAL_FORM
namespace tessoral::forms {

// Whether the scalar form is in use.
inline bool Scalar() { return cpu::ActiveVectorForm() == cpu::VectorForm::Scalar; }

// The form in use's entry among those of the vector forms; nullptr (or a
// value-initialised T) for the scalar form.
template <class T>
T Pick(T baseline, [[maybe_unused]] T avx2) {
    switch (cpu::ActiveVectorForm()) {
    case cpu::VectorForm::Scalar: return T{};
#if TESSORAL_X86
    case cpu::VectorForm::Avx2: return avx2;
#endif
    default: return baseline;
    }
}

}  // namespace tessoral::forms

// The entry `name` of namespace `ns`'s forms for the form in use (a
// pointer to it), or nullptr for the scalar form.
#if TESSORAL_X86
#define TESSORAL_FORM_PICK(ns, name) ::tessoral::forms::Pick(&ns::Baseline::name, &ns::Avx2::name)
#else
#define TESSORAL_FORM_PICK(ns, name) ::tessoral::forms::Pick(&ns::Baseline::name, decltype(&ns::Baseline::name){})
#endif

#else  // in a kernel file
namespace tessoral::forms {
namespace {
// The width of the vectors of the form this file is compiled for.
#if defined(__AVX2__)
constexpr int kVectorBytes = 32;
#else
constexpr int kVectorBytes = 16;
#endif
}  // namespace
}  // namespace tessoral::forms
#endif
