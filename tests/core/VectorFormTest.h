// Runs a parameterised test once in each vector form of the pixel
// operations that this processor has (the baseline form and AVX2).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ops/VectorForm.h"

namespace tessoral::testing {

class EveryForm : public ::testing::TestWithParam<ops::VectorForm> {
protected:
    void SetUp() override {
        if (!ops::SetVectorForm(GetParam())) GTEST_SKIP() << "this processor lacks the form";
    }
    void TearDown() override { ops::SetVectorForm(ops::VectorForm::Automatic); }
};

inline std::string FormName(const ::testing::TestParamInfo<ops::VectorForm>& info) {
    return info.param == ops::VectorForm::Avx2 ? "Avx2" : "Baseline";
}

}  // namespace tessoral::testing
