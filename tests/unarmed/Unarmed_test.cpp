// Linked like a host's program (no arming): the lock-discipline checks are disarmed, and what
// they would stop a test program for passes without a report.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "base/HostCallback.h"
#include "base/LockDiscipline.h"

namespace {

using namespace std::chrono_literals;

TEST(UnarmedLockChecks, AProgramThatDoesNotArmThemIsNeverStoppedForThem) {
    EXPECT_FALSE(OXV_API::lockdiscipline::ChecksEnabled());
    OXV_API::HardwareMutex hardware;
    std::unique_lock hold(hardware);
    // A sleep under the hardware lock and a caller lock taken under it: each stops an armed
    // program (tests/base/LockDiscipline_test.cpp); here both return.
    OXV_API::wait::Sleep(1ms);
    OXV_API::CallerLock::Instance().Lock();
    OXV_API::CallerLock::Instance().Unlock();
    SUCCEED();
}

}  // namespace
