// Every getter, data read and engineering read-back of the table of exported names, called on
// a second thread while this thread holds the caller lock, and then the caller lock and the
// hardware lock, on connected emulated units of both series. A getter or a data read never
// waits for either: it answers while they are held, with the status it gives alone. A
// read-back holds the hardware lock for its read: it answers beside the caller lock alone, and
// behind the hardware lock it waits for the hold to end, then answers as it does alone.
//
// The functions are called through their C declarations with arguments made from their types:
// a zeroed buffer of its own for each pointer (an empty string for a text), 1 for an integer
// (a count, a capacity, a time-out in milliseconds), 0 for a floating-point number, none for a
// callback. The rows come from api/CallClasses.inc itself, so a row whose class changes is
// judged by its new class.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "OXV_API.h"
#include "api/CallClasses.h"
#include "base/LockDiscipline.h"
#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "support/HangGuard.h"

namespace {

using OXV_API::CallClass;
using namespace std::chrono_literals;

// What a call answered: its status when it returns one (a value-returning call answers its
// value, which may move between two calls, so only its return is judged).
using Answer = std::optional<ReturnStatus>;

// The memory behind each pointer argument: large enough for any output a call with counts of 1
// writes (a trace, a bitmap row, an identity text).
constexpr std::size_t kArgBytes = 4u << 20;
constexpr std::size_t kMaxArgs = 24;

struct ArgMemory {
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    ArgMemory() {
        for (std::size_t i = 0; i < kMaxArgs; ++i) blocks.emplace_back(new unsigned char[kArgBytes]());
    }
    // Zeroes the blocks of the first `count` arguments.
    void Clear(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) std::memset(blocks[i].get(), 0, kArgBytes);
    }
};

template <class T>
T MakeArg(ArgMemory& memory, std::size_t index) {
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
        return nullptr;
    } else if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        return reinterpret_cast<Pointee*>(memory.blocks.at(index).get());
    } else if constexpr (std::is_same_v<T, bool>) {
        return false;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return static_cast<T>(1);
    } else if constexpr (std::is_floating_point_v<T>) {
        return T{0};
    } else {
        return T{};
    }
}

template <class R, class... A, std::size_t... I>
Answer CallWith(R (*function)(A...), ArgMemory& memory, std::index_sequence<I...>) {
    static_assert(sizeof...(A) <= kMaxArgs);
    if constexpr (std::is_same_v<R, ReturnStatus>) {
        return function(MakeArg<A>(memory, I)...);
    } else {
        (void)function(MakeArg<A>(memory, I)...);
        return std::nullopt;
    }
}

struct Row {
    std::string name;
    CallClass callClass;
    std::size_t arity;
    std::function<Answer(ArgMemory&)> call;
};

template <CallClass kClass, class R, class... A>
void AddRow(std::vector<Row>& rows, const char* name, R (*function)(A...)) {
    if constexpr (kClass == CallClass::Getter || kClass == CallClass::DataRead || kClass == CallClass::ReadBack) {
        rows.push_back({name, kClass, sizeof...(A), [function](ArgMemory& memory) {
                            return CallWith(function, memory, std::index_sequence_for<A...>{});
                        }});
    }
}
// An exported variable: nothing to call.
template <CallClass kClass, class T>
void AddRow(std::vector<Row>&, const char*, T*) {}

// Every getter, data read and read-back row of the table.
std::vector<Row> Rows() {
    std::vector<Row> rows;
#define OXV_CALL(name, cls) AddRow<CallClass::cls>(rows, #name, &::name);
#include "api/CallClasses.inc"
#undef OXV_CALL
    return rows;
}

// Far above the milliseconds a getter takes: only a call that waits for a held lock reaches it.
const auto kBound = std::chrono::seconds(10 * oxv_test::kSanitizerSlowdown);

bool PollUntil(const std::atomic<bool>& done, std::chrono::steady_clock::duration bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100us);
    return done.load();
}

enum class Held { CallerLock, CallerAndHardwareLocks };

// Calls `row` on a second thread while this thread holds what `held` names. The locks are let go
// when the call has answered, or at the bound; `answeredHeld` says whether it answered before.
struct BehindLocks {
    Answer answer;
    bool answeredHeld = false;
};
BehindLocks CallBehind(const Row& row, Held held, ArgMemory& memory) {
    BehindLocks result;
    std::atomic<bool> done{false};
    std::optional<OXV_API::CallerHold> caller;
    caller.emplace();
    OXV_API::HardwareHold hardware;
    if (held == Held::CallerAndHardwareLocks) hardware = OXV_API::cDataManager::use()->HoldHardware();
    std::thread probe([&] {
        result.answer = row.call(memory);
        done.store(true);
    });
    // A read-back behind the hardware lock is expected to wait: a short look suffices to see
    // it has not answered (one that answers at once has had its chance).
    const bool expectWait = held == Held::CallerAndHardwareLocks && row.callClass == CallClass::ReadBack;
    result.answeredHeld = PollUntil(done, expectWait ? std::chrono::steady_clock::duration(200ms) : kBound);
    if (hardware.owns_lock()) hardware.unlock();
    caller.reset();
    probe.join();
    return result;
}

std::string Name(CallClass c) {
    switch (c) {
        case CallClass::Getter: return "getter";
        case CallClass::DataRead: return "data read";
        case CallClass::ReadBack: return "read-back";
        default: return "other";
    }
}

void JudgeEveryRow(const oxv_emu::InstrumentDescription& description) {
    oxv_emu::UsbEmulator usb;
    const auto instrument = usb.Plug(description);
    ASSERT_EQ(DEVICE_Connect(0), 0);
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(-10.0), 0);
    const std::vector<Row> rows = Rows();
    ASSERT_GT(rows.size(), 300u);
    ArgMemory memory;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + " (" + Name(row.callClass) + ")");
        // alone twice: a data read's first call may take the record waiting from the connect
        memory.Clear(row.arity);
        (void)row.call(memory);
        memory.Clear(row.arity);
        const Answer alone = row.call(memory);
        for (Held held : {Held::CallerLock, Held::CallerAndHardwareLocks}) {
            const bool hardware = held == Held::CallerAndHardwareLocks;
            SCOPED_TRACE(hardware ? "behind the caller and hardware locks" : "behind the caller lock");
            memory.Clear(row.arity);
            const BehindLocks behind = CallBehind(row, held, memory);
            if (hardware && row.callClass == CallClass::ReadBack) {
                EXPECT_FALSE(behind.answeredHeld) << "the read-back did not wait for the hardware lock";
            } else {
                EXPECT_TRUE(behind.answeredHeld) << "it waited for a lock held on another thread";
            }
            EXPECT_EQ(behind.answer, alone) << "it answered otherwise than alone";
        }
    }
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_TRUE(usb.Misuse().empty());
}

TEST(GettersBehindLocks, EveryGetterDataReadAndReadBackOnTheCompactUnit) {
    JudgeEveryRow(oxv_emu::Compact("B091001"));
}

TEST(GettersBehindLocks, EveryGetterDataReadAndReadBackOnTheLargerUnit) {
    JudgeEveryRow(oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 8, "C091001"));
}

// A getter changes nothing: the calibration warm-up flag read between two runs leaves the second
// run as short as a run that follows a run (a read that owed the tuning would make it retune).
void RunAfterWarmupRead(const oxv_emu::InstrumentDescription& description) {
    oxv_emu::UsbEmulator usb;
    const auto instrument = usb.Plug(description);
    ASSERT_EQ(DEVICE_Connect(0), 0);
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    const auto registerAccessesOfARun = [&] {
        const std::size_t before = instrument->RegisterLog().size();
        EXPECT_EQ(DEVICE_Run(), 0);
        const std::size_t sent = instrument->RegisterLog().size() - before;
        EXPECT_EQ(DEVICE_Stop(), 0);
        return sent;
    };
    (void)registerAccessesOfARun();  // the first run tunes
    const std::size_t afterARun = registerAccessesOfARun();
    bool on = true;
    EXPECT_EQ(Get_CAL_Warmup(&on), 0);
    EXPECT_EQ(registerAccessesOfARun(), afterARun) << "the getter left the tuning owed";
    EXPECT_EQ(DEVICE_Disconnect(), 0);
}

TEST(GettersBehindLocks, ACalibrationGetterLeavesTheNextRunAsItWas) {
    for (const auto& description :
         {oxv_emu::Compact("B091002"), oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 8, "C091002")}) {
        SCOPED_TRACE(description.serialNumber);
        RunAfterWarmupRead(description);
    }
}

}  // namespace
