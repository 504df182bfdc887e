// SPDX-License-Identifier: GPL-3.0-or-later
// Processor detection and the choice of vector form (parallel/Cpu.h,
// parallel/Forms.h): the automatic form is the widest the processor has, a
// form it lacks is refused, and a kernel's pick follows the form in use
// into the unit the build compiled for that form.
#include <gtest/gtest.h>

#include "FormTest.h"
#include "parallel/Forms.h"
#include "transforms/Dft8x8Forms.h"

namespace tessoral {
namespace {

using VectorForms = testing::FormFixture;

TEST_F(VectorForms, AutomaticTakesTheWidestForm) {
    ASSERT_TRUE(cpu::SetVectorForm(cpu::VectorForm::Automatic));
    EXPECT_EQ(cpu::ActiveVectorForm(), cpu::ProcessorHasAvx2() ? cpu::VectorForm::Avx2 : cpu::VectorForm::Baseline);
    ASSERT_TRUE(cpu::SetVectorForm(cpu::VectorForm::Baseline));
    EXPECT_EQ(cpu::ActiveVectorForm(), cpu::VectorForm::Baseline);
    EXPECT_EQ(cpu::SetVectorForm(cpu::VectorForm::Avx2), cpu::ProcessorHasAvx2());
}

// The 8x8 transform's kernel tells how many blocks its vectors hold: two in
// the baseline unit's 128 bits, four in the AVX2 unit's 256, so a unit
// compiled without its form's options would show here.
TEST_F(VectorForms, EachFormRunsTheUnitCompiledForIt) {
    ASSERT_TRUE(Force(cpu::VectorForm::Scalar));
    EXPECT_TRUE(forms::Scalar());
    EXPECT_EQ(TESSORAL_FORM_PICK(dft8, Lanes), nullptr);
    ASSERT_TRUE(Force(cpu::VectorForm::Baseline));
    EXPECT_FALSE(forms::Scalar());
    ASSERT_NE(TESSORAL_FORM_PICK(dft8, Lanes), nullptr);
    EXPECT_EQ(TESSORAL_FORM_PICK(dft8, Lanes)(), 2);
    if (!Force(cpu::VectorForm::Avx2)) GTEST_SKIP() << "no AVX2 here";
    ASSERT_NE(TESSORAL_FORM_PICK(dft8, Lanes), nullptr);
    EXPECT_EQ(TESSORAL_FORM_PICK(dft8, Lanes)(), 4);
}

}  // namespace
}  // namespace tessoral
