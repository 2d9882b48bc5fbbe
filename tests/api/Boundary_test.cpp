#include "api/Boundary.h"

#include <gtest/gtest.h>

#include <stdexcept>

using OXV_API::RunGuarded;

TEST(Boundary, EveryThrownKindBecomesAStatus) {
    EXPECT_EQ(RunGuarded([] { return ReturnStatus{0}; }), 0);
    EXPECT_EQ(RunGuarded([]() -> ReturnStatus { throw ReturnStatus{3009}; }), 3009);
    EXPECT_EQ(RunGuarded([]() -> ReturnStatus { DSPL_THROW(DSPL::DSPLErrorCode::DivideByZeroError); }), 3008);
    EXPECT_EQ(RunGuarded([]() -> ReturnStatus { throw std::bad_alloc(); }), 301);
    EXPECT_EQ(RunGuarded([]() -> ReturnStatus { throw std::runtime_error("x"); }), 3004);
    EXPECT_EQ(RunGuarded([]() -> ReturnStatus { throw 1.5; }), 3004);
}
