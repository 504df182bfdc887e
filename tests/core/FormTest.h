// SPDX-License-Identifier: GPL-3.0-or-later
// The one fixture of the tests that force a vector form and a thread count:
// its tear-down puts back the automatic form and the default threads, also
// when an assertion ends the test early.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "parallel/Cpu.h"
#include "parallel/Threads.h"

namespace tessoral::testing {

class FormFixture : public ::testing::Test {
protected:
    // Runs the operations in `form` on `threads` threads, splitting work at
    // every size; false when the processor lacks the form.
    static bool Force(cpu::VectorForm form, int threads = 1) {
        if (!cpu::SetVectorForm(form)) return false;
        threads::Override(threads, true);
        return true;
    }
    void TearDown() override {
        cpu::SetVectorForm(cpu::VectorForm::Automatic);
        threads::Override(0, false);
    }
};

// One vector form at one thread count.
struct Setting {
    cpu::VectorForm form;
    int threads;
};

// Runs a parameterised test once per Setting; a form this processor lacks
// is skipped.
class EveryForm : public FormFixture, public ::testing::WithParamInterface<Setting> {
protected:
    void SetUp() override {
        if (!Force(GetParam().form, GetParam().threads)) GTEST_SKIP() << "the processor lacks this form";
    }
};

inline std::string SettingName(const ::testing::TestParamInfo<Setting>& info) {
    std::string name;
    switch (info.param.form) {
    case cpu::VectorForm::Scalar: name = "Scalar"; break;
    case cpu::VectorForm::Baseline: name = "Baseline"; break;
    case cpu::VectorForm::Avx2: name = "Avx2"; break;
    default: name = "Automatic"; break;
    }
    return name + "_Threads" + std::to_string(info.param.threads);
}

// Each form at 1 and 2 threads and at 7, which splits most images into
// bands of uneven sizes.
#define TESSORAL_EVERY_FORM(Suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(                                                                           \
        Forms, Suite,                                                                                   \
        ::testing::Values(::tessoral::testing::Setting{::tessoral::cpu::VectorForm::Scalar, 1},         \
                          ::tessoral::testing::Setting{::tessoral::cpu::VectorForm::Baseline, 1},       \
                          ::tessoral::testing::Setting{::tessoral::cpu::VectorForm::Baseline, 2},       \
                          ::tessoral::testing::Setting{::tessoral::cpu::VectorForm::Baseline, 7},       \
                          ::tessoral::testing::Setting{::tessoral::cpu::VectorForm::Avx2, 1},           \
                          ::tessoral::testing::Setting{::tessoral::cpu::VectorForm::Avx2, 2},           \
                          ::tessoral::testing::Setting{::tessoral::cpu::VectorForm::Avx2, 7}),          \
        ::tessoral::testing::SettingName)

}  // namespace tessoral::testing
