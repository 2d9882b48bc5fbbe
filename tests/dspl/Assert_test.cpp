/*
 * Runs DSPL_ASSERT with failing conditions in death tests, where a child process dies and its
 * stderr is matched against a regular expression while the parent goes on. One condition sits in a
 * member of a class template, so the report must carry both the condition text and the function's
 * template arguments.
 */
#include "dspl/infra/Assert.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "dspl/infra/Types.h"

namespace {

template <typename T>
struct Holder {
    T* m_pBuf = nullptr;
    DSPL::Int32 m_size = 0;
    T& At(DSPL::Int32 i) {
        DSPL_ASSERT(m_pBuf!=NULL && i>=0 && i<m_size);
        return m_pBuf[i];
    }
};

void CheckLength(DSPL::Int32 len) { DSPL_ASSERT(len>=0); }

}  // namespace

using AssertDeathTest = testing::Test;

// The report is the C library's: "<prog>: <file>:<line>: <function>: Assertion `<cond>' failed."
TEST_F(AssertDeathTest, ReportsConditionWithNullSpelledAsTheCompilerDoes) {
    Holder<float> h;
    // A fresh Holder has a null buffer and size 0, so any index fails.
    EXPECT_DEATH(h.At(3), "Assert_test\\.cpp:[0-9]+: .*Assertion `m_pBuf!=__null && i>=0 && i<m_size' failed");
}

TEST_F(AssertDeathTest, ReportsEnclosingFunctionWithTemplateArguments) {
    Holder<float> h;
    EXPECT_DEATH(h.At(0), "T& \\{anonymous\\}::Holder<T>::At\\(DSPL::Int32\\) \\[with T = float; DSPL::Int32 = int\\]");
}

TEST_F(AssertDeathTest, StaysActiveAndPassesTrueConditions) {
    EXPECT_DEATH(CheckLength(-1), "Assertion `len>=0' failed");
    CheckLength(0);  // a true condition does nothing
    float x[2] = {1.0f, 2.0f};
    Holder<float> h{x, 2};
    EXPECT_EQ(h.At(1), 2.0f);
}
