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

// The failed-exchange rule: a failed exchange turns the body's 0 into 3002 but leaves another
// status alone; a body that answers for its own exchanges keeps its 0, and its failures count
// for no call around it (a connect that disconnects first), while one after it still counts.
TEST(Boundary, AFailedExchangeFailsTheCallUnlessItsBodyAnswersForIt) {
    using OXV_API::CallClass;
    using OXV_API::FailedExchanges;
    using OXV_API::NoteFailedExchange;
    using OXV_API::boundary::Run;
    const auto failing = [](ReturnStatus status) {
        return [status] {
            NoteFailedExchange();
            return status;
        };
    };
    EXPECT_EQ(Run(CallClass::Getter, failing(0)), 3002);
    EXPECT_EQ(Run(CallClass::Getter, failing(303)), 303);
    EXPECT_EQ(Run(CallClass::Getter, failing(0), FailedExchanges::BodyAnswers), 0);
    EXPECT_EQ(Run(CallClass::Control,
                            [&] { return Run(CallClass::Control, failing(0), FailedExchanges::BodyAnswers); }),
              0);
    EXPECT_EQ(Run(CallClass::Control,
                            [&] {
                                (void)Run(CallClass::Control, failing(0), FailedExchanges::BodyAnswers);
                                return failing(0)();
                            }),
              3002);
}
