// The table of exported names and the locks the boundary takes from it: every export is
// classed, a control call waits for another thread's control call and a getter or data read
// never does, and a control call made inside a host callback gives up rather than wait for a
// holder that is itself waiting for another thread.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <vector>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "OXV_API.h"
#include "api/CallClasses.h"
#include "base/HostCallback.h"
#include "base/LockDiscipline.h"

namespace {

using OXV_API::CallClass;

std::set<std::string> ExportList() {
    std::set<std::string> names;
    std::ifstream in(OXV_TEST_EXPORT_LIST);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) names.insert(line);
    }
    return names;
}

TEST(CallClasses, EveryExportIsClassedAndNothingElse) {
    const std::set<std::string> exports = ExportList();
    ASSERT_FALSE(exports.empty()) << OXV_TEST_EXPORT_LIST;
    std::set<std::string> table;
    OXV_API::ForEachCallClass(
        [](std::string_view name, CallClass, void* context) {
            static_cast<std::set<std::string>*>(context)->emplace(name);
        },
        &table);
    for (const std::string& name : exports) EXPECT_TRUE(table.count(name)) << name << " has no class";
    for (const std::string& name : table) EXPECT_TRUE(exports.count(name)) << name << " is not exported";
}

TEST(CallClasses, KnownNamesHaveTheirClass) {
    const struct {
        const char* name;
        CallClass expected;
    } cases[] = {
        {"CONFIG_SetCenterFreq", CallClass::Control}, {"CONFIG_GetCenterFreq", CallClass::Getter},
        {"IQBLK_GetIQData", CallClass::DataRead},     {"IQBLK_WaitForIQDataReady", CallClass::DataRead},
        {"EST_readADCPower", CallClass::Control},     {"DEVICE_GetFPGAVersion", CallClass::Getter},
        {"ALIGN_RunAlignment", CallClass::Control},   {"gIQSEnableCtl", CallClass::Variable},
    };
    for (const auto& c : cases) {
        const auto found = OXV_API::FindCallClass(c.name);
        ASSERT_TRUE(found.has_value()) << c.name;
        EXPECT_EQ(*found, c.expected) << c.name;
    }
    EXPECT_FALSE(OXV_API::FindCallClass("NoSuchFunction").has_value());
}

// The user-facing families' getters (FAMILY_Get...) take no caller lock, whatever the table
// says: a row turned Control here would make the getter wait behind any control call (and the
// probe of the getters behind held locks, which takes its rows from the table, would not call
// it). Their unprefixed twins must agree with them (OXV_TWIN does not compile otherwise).
TEST(CallClasses, TheUserFacingGettersAreNoControlCalls) {
    const std::regex getter("^(ALIGN|AUDIO|AUX_DATA|CONFIG|DEVICE|DPX|GNSS|IFSTREAM|IQBLK|IQSTREAM|PLAYBACK|REFTIME|"
                            "SPECTRUM|TRIG|TRKGEN)_Get[A-Za-z0-9_]*$");
    // the one getter-named control call of these families
    const std::set<std::string> controlCalls = {"AUX_DATA_GetEnableOnConnect"};
    struct Seen {
        const std::regex* getter;
        const std::set<std::string>* controlCalls;
        int getters = 0;
        std::vector<std::string> wrong;
    } seen{&getter, &controlCalls, 0, {}};
    OXV_API::ForEachCallClass(
        [](std::string_view name, CallClass callClass, void* context) {
            auto& s = *static_cast<Seen*>(context);
            const std::string n(name);
            if (!std::regex_match(n, *s.getter)) return;
            ++s.getters;
            const bool control = callClass == CallClass::Control;
            if (control != (s.controlCalls->count(n) != 0)) s.wrong.push_back(n);
        },
        &seen);
    EXPECT_GT(seen.getters, 100);
    EXPECT_TRUE(seen.wrong.empty()) << "classed otherwise: " << ::testing::PrintToString(seen.wrong);
}

// The name an export's signature defines, as the compiler spells signatures.
static_assert(OXV_API::ExportedNameOf("ReturnStatus CONFIG_SetCenterFreq(double)") == "CONFIG_SetCenterFreq");
static_assert(OXV_API::ExportedNameOf("const char* DEVICE_GetErrorString(ReturnStatus)") == "DEVICE_GetErrorString");
static_assert(OXV_API::ExportedNameOf("ReturnStatus IQBLK_GetIQData(float*, int*, int)::<lambda(OXV_API::cDataManager&)>") ==
              "IQBLK_GetIQData");

// Every row, bound the way an export's body binds it: a function of the row's name whose body
// takes an ExportClass, at compile time, gets the row's class. (A helper of our own that took
// one under its own name would not compile: the table does not hold it.)
namespace bound {
#define OXV_CALL(name, cls)                                                                     \
    constexpr OXV_API::CallClass name() { return OXV_API::ExportClass{}.Class(); }             \
    static_assert(name() == OXV_API::CallClass::cls, #name);
#include "api/CallClasses.inc"
#undef OXV_CALL
}  // namespace bound

TEST(CallClasses, TheCompilerSpellsALambdasSiteAfterItsFunction) {
    const std::string_view inLambda = [] { return std::source_location::current().function_name(); }();
    EXPECT_EQ(OXV_API::ExportedNameOf(inLambda), "TestBody") << inLambda;
}

// Without a device every call answers at once; what is judged is whether it waited for the
// caller lock held on this thread.
TEST(CallerLockAtTheBoundary, AControlCallWaitsForAnotherThreadsControlCallAndAGetterDoesNot) {
    std::atomic<bool> released{false};
    std::promise<bool> getterSawHeld;
    std::promise<bool> controlSawReleased;
    {
        OXV_API::CallerHold hold;
        std::thread getter([&] {
            double f = 0;
            (void)CONFIG_GetCenterFreq(&f);
            getterSawHeld.set_value(!released.load());
        });
        std::thread control([&] {
            (void)CONFIG_SetCenterFreq(1e9);
            controlSawReleased.set_value(released.load());
        });
        auto getterResult = getterSawHeld.get_future();
        EXPECT_TRUE(getterResult.get()) << "the getter waited for the caller lock";
        released = true;
        OXV_API::CallerLock::Instance().Unlock();  // the hold's own level, released early
        control.join();
        getter.join();
        OXV_API::CallerLock::Instance().Lock();  // for the hold's destructor
    }
    EXPECT_TRUE(controlSawReleased.get_future().get()) << "the control call did not wait";
}

TEST(CallerLockAtTheBoundary, AControlCallInsideACallbackGivesUpWhileTheHolderWaitsForItsThread) {
    OXV_API::CallerHold hold;
    ReturnStatus inCallback = 0;
    std::thread callbackThread([&] {
        OXV_API::HostCallbackScope callback;
        inCallback = CONFIG_SetCenterFreq(1e9);
    });
    OXV_API::wait::Join(callbackThread);  // the holder waits for the callback's thread
    EXPECT_EQ(inCallback, OXV_API::Status::kNotAllowedInCallback);
}

TEST(CallerLockAtTheBoundary, ControlCallsNestOnTheHoldingThread) {
    OXV_API::CallerHold hold;
    double f = 0;
    EXPECT_EQ(CONFIG_SetCenterFreq(1e9), OXV_API::Status::kNotConnected);  // re-entered, not deadlocked
    EXPECT_EQ(CONFIG_GetCenterFreq(&f), OXV_API::Status::kNotConnected);
}

}  // namespace
