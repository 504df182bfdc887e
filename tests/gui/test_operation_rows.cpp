// The operations table names each step as the Undo and Redo items do.
#include <gtest/gtest.h>

#include "app/TSLWindow.h"
#include "operations/Operations.h"

namespace tessoral {
namespace {

TEST(OperationRows, StepNamesAreThoseOfTheUndoItems) {
    for (const OperationRow& row : Operations()) {
        ASSERT_NE(row.command, 0) << row.name;
        EXPECT_EQ(row.stepName, TSLWindow::StepName(row.command)) << row.name;
    }
}

}  // namespace
}  // namespace tessoral
