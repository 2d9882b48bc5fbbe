// Every float and double an exported function takes, alone or inside a record or an array,
// gets NaN, +Inf, -Inf, 0, the smallest denormal, 1e-3, a negative value and 1e300, and every
// integer INT_MIN, -1, 0, INT_MAX (and INT64_MAX where its type holds it), one at a time with
// the function's other numbers usable; after every row, whatever it answered, the
// unit runs and makes one acquisition. A row passes when the call and the acquisition come
// back (with a status of the status table where the function answers one) and the process is
// still there. The rows of one function run in one child process; an abort or a hang fails
// its row and a new child carries on with the next one. States: no device object, connected
// to an emulated compact unit, connected to an emulated larger unit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "CApiStates.h"
#include "NoCrashChildRunner.h"
#include "NoCrashValueRows.h"
#include "support/Recording.h"

namespace capi_test {

namespace {
std::wstring g_playbackFile;
}  // namespace

const wchar_t* PlaybackFile() { return g_playbackFile.c_str(); }

namespace {

struct BadValue {
    const char* text;
    double value;
};
const BadValue kBadValues[] = {
    {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"+Inf", std::numeric_limits<double>::infinity()},
    {"-Inf", -std::numeric_limits<double>::infinity()},
    {"0", 0.0},
    {"denormal", std::numeric_limits<double>::denorm_min()},
    {"1e-3", 1e-3},
    {"-1", -1.0},
    {"1e300", 1e300},
};

bool HasText(std::int64_t status) {
    return status >= std::numeric_limits<ReturnStatus>::min() && status <= std::numeric_limits<ReturnStatus>::max() &&
           std::strcmp(DEVICE_GetErrorString(static_cast<ReturnStatus>(status)), "no error message implemented!") != 0;
}

// A run and one acquisition of the kind the function configures. Its statuses are not
// judged (a row may have left a setting no acquisition can use); it must come back.
void RunAndAcquire(const std::string& function) {
    bool ready = false;
    if (function.starts_with("SPECTRUM_")) {
        (void)SPECTRUM_SetEnable(true);
        (void)DEVICE_Run();
        (void)SPECTRUM_AcquireTrace();
        if (SPECTRUM_WaitForTraceReady(3000, &ready) == 0 && ready) {
            static float trace[801];
            int points = 0;
            (void)SPECTRUM_GetTrace(0, 801, trace, &points);
        }
        (void)DEVICE_Stop();
        (void)SPECTRUM_SetEnable(false);
        return;
    }
    if (function.starts_with("GLQ_")) {
        (void)GLQ_SetEnable(true);
        (void)DEVICE_Run();
        (void)GLQ_WaitForDataReady(200, &ready);
        (void)DEVICE_Stop();
        (void)GLQ_SetEnable(false);
        return;
    }
    (void)DEVICE_Run();
    (void)IQBLK_AcquireIQData();
    if (IQBLK_WaitForIQDataReady(2000, &ready) == 0 && ready) {
        static Cplx32 iq[1024];
        int got = 0;
        (void)IQBLK_GetIQDataCplx(iq, &got, 1024);
    }
    (void)DEVICE_Stop();
}

template <typename Value>
struct Row {
    std::string name;
    std::size_t param;
    Value value;
};

template <typename Value>
struct BadOf {
    const char* text;
    Value value;
};

// The rows of every function of `family` (a table of ValueFunction or IntFunction) with the bad
// values `bad(param)` gives each parameter, run and judged as the file's comment says.
template <typename Function, typename Value, typename BadValues>
void RunMatrix(const std::vector<Function>& functions, ValueFamily family, LibraryState state, BadValues bad) {
    for (const Function& fn : functions) {
        if (fn.family != family) continue;
        std::vector<Row<Value>> rows;
        for (std::size_t p = 0; p < fn.params.size(); ++p) {
            for (const BadOf<Value>& b : bad(fn.params[p])) {
                rows.push_back({fn.name + std::string("(") + fn.params[p].name + "=" + b.text + ")", p, b.value});
            }
        }
        std::unique_ptr<LibraryStateFixture> library;  // made in the child
        ChildRows run;
        run.count = rows.size();
        run.enter = [&]() -> std::int64_t {
            library = std::make_unique<LibraryStateFixture>();
            const std::filesystem::path file = library->recordingDir.path() / "values.zqf";
            if (!oxv_test::WriteRecording(file, 64)) return -1;
            g_playbackFile = file.wstring();
            const ReturnStatus entered = library->Enter(state);
            if (entered == 0 && state != LibraryState::Unconnected) (void)IQBLK_SetIQRecordLength(1024);
            return entered;
        };
        run.row = [&](std::size_t i) -> std::int64_t {
            std::vector<Value> args;
            for (const auto& p : fn.params) args.push_back(p.usable);
            args[rows[i].param] = rows[i].value;
            const std::int64_t answer = fn.call(args.data());
            RunAndAcquire(fn.name);
            return answer;
        };
        run.leave = [&] { library.reset(); };
        std::string afterRows;
        const std::vector<ChildRowOutcome> outcomes = RunRowsInChildren(run, &afterRows);
        EXPECT_TRUE(afterRows.empty()) << fn.name << ": leaving the state " << afterRows;

        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ChildRowOutcome& o = outcomes[i];
            const Row<Value>& r = rows[i];
            if (o.kind != ChildRowOutcome::Kind::Returned) {
                ADD_FAILURE() << r.name << ": " << o.detail;
                if (o.kind == ChildRowOutcome::Kind::StateFailed) break;
                continue;
            }
            if (fn.answer == ValueAnswer::Value) continue;
            if (state == LibraryState::Unconnected && fn.gated) {
                EXPECT_EQ(o.status, 101) << r.name;
                continue;
            }
            EXPECT_TRUE(HasText(o.status)) << r.name << " answered " << o.status;
            if constexpr (std::is_same_v<Value, double>) {
                if (fn.answer == ValueAnswer::RefusedUnusable) {
                    // A step list is refused unless every centre is a frequency from 0 Hz up and
                    // every bandwidth one of the unit's IQ bandwidths.
                    const bool centre = std::string(fn.params[r.param].name).starts_with("center");
                    const bool usable = centre && StepCentreUsable(r.value);
                    EXPECT_EQ(o.status, usable ? 0 : 302) << r.name;
                }
            }
        }
    }
}

using MatrixParam = std::tuple<ValueFamily, LibraryState>;

class NoCrashValueMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(NoCrashValueMatrix, EveryValueAnswersAndTheUnitStillAcquires) {
    const auto [family, state] = GetParam();
    std::vector<BadOf<double>> bad;
    for (const BadValue& b : kBadValues) bad.push_back({b.text, b.value});
    RunMatrix<ValueFunction, double>(ValueFunctions(), family, state, [&](const ValueParam&) { return bad; });
}

TEST_P(NoCrashValueMatrix, EveryIntegerAnswersAndTheUnitStillAcquires) {
    const auto [family, state] = GetParam();
    RunMatrix<IntFunction, std::int64_t>(IntFunctions(), family, state, [](const IntParam& p) {
        std::vector<BadOf<std::int64_t>> bad = {{"INT_MIN", std::numeric_limits<int>::min()},
                                                {"-1", -1},
                                                {"0", 0},
                                                {"INT_MAX", std::numeric_limits<int>::max()}};
        if (p.wide) bad.push_back({"INT64_MAX", std::numeric_limits<std::int64_t>::max()});
        return bad;
    });
}

// A record length whose IF samples cannot be counted, or that no ring holds, is refused when
// the acquisition is set up (302), never taken for a record that is ready.
class ImpossibleRecordLength : public ::testing::TestWithParam<LibraryState> {};

TEST_P(ImpossibleRecordLength, IsRefusedAtTheAcquisition) {
    const std::int64_t lengths[] = {std::int64_t{1} << 40, std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<int>::max()};
    const double bandwidths[] = {40e6, 1e6, 10e3};
    struct Case {
        std::int64_t length;
        double bandwidth;
        bool stream;  // the record taken from the IQ stream instead of the frames
    };
    std::vector<Case> cases;
    for (const bool stream : {false, true})
        for (const std::int64_t n : lengths)
            for (const double bw : bandwidths) cases.push_back({n, bw, stream});
    std::unique_ptr<LibraryStateFixture> library;
    ChildRows run;
    run.count = cases.size();
    run.enter = [&]() -> std::int64_t {
        library = std::make_unique<LibraryStateFixture>();
        return library->Enter(GetParam());
    };
    // The row answers the first failing status of run, acquisition and wait, or 0 when a
    // record was reported ready.
    run.row = [&](std::size_t i) -> std::int64_t {
        if (const ReturnStatus s = IQBLK_IQStreamEnable(cases[i].stream); s != 0) return 3000000 + s;
        if (const ReturnStatus s = IQBLK_SetIQBandwidth(cases[i].bandwidth); s != 0) return 1000000 + s;
        if (const ReturnStatus s = SetIQRecordLength(cases[i].length); s != 0) return 2000000 + s;
        ReturnStatus status = DEVICE_Run();
        if (status == 0) status = IQBLK_AcquireIQData();
        bool ready = false;
        if (status == 0) status = IQBLK_WaitForIQDataReady(2000, &ready);
        (void)DEVICE_Stop();
        return status;
    };
    run.leave = [&] { library.reset(); };
    std::string afterRows;
    const std::vector<ChildRowOutcome> outcomes = RunRowsInChildren(run, &afterRows);
    EXPECT_TRUE(afterRows.empty()) << afterRows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "length " + std::to_string(cases[i].length) + " at " +
                                 std::to_string(cases[i].bandwidth) + " Hz" + (cases[i].stream ? " from the stream" : "");
        ASSERT_EQ(outcomes[i].kind, ChildRowOutcome::Kind::Returned) << name << ": " << outcomes[i].detail;
        EXPECT_EQ(outcomes[i].status, 302) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Units, ImpossibleRecordLength,
                         ::testing::Values(LibraryState::Connected, LibraryState::ConnectedLarger), StateName);

// A device that has no calibration constants to list (simulation mode among others) answers
// 9901 with an empty list: the caller's count becomes 0 rather than keeping what it held.
class CalibConstantFilesVersion : public ::testing::TestWithParam<LibraryState> {};

TEST_P(CalibConstantFilesVersion, NotSupportedComesWithCountZero) {
    static char nameText[32][256];
    static char versionText[32][256];
    static char* names[32];
    static char* versions[32];
    for (int i = 0; i < 32; ++i) {
        names[i] = nameText[i];
        versions[i] = versionText[i];
    }
    std::unique_ptr<LibraryStateFixture> library;
    ChildRows run;
    run.count = 1;
    run.enter = [&]() -> std::int64_t {
        library = std::make_unique<LibraryStateFixture>();
        return library->Enter(GetParam());
    };
    // status x 1000 + the count afterwards (which starts at 7)
    run.row = [&](std::size_t) -> std::int64_t {
        int count = 7;
        const ReturnStatus status = GetCalibConstantFilesVersion(names, versions, &count);
        return std::int64_t{status} * 1000 + count;
    };
    run.leave = [&] { library.reset(); };
    std::string afterRows;
    const std::vector<ChildRowOutcome> outcomes = RunRowsInChildren(run, &afterRows);
    ASSERT_EQ(outcomes[0].kind, ChildRowOutcome::Kind::Returned) << outcomes[0].detail;
    const std::int64_t status = outcomes[0].status / 1000;
    const std::int64_t count = outcomes[0].status % 1000;
    if (GetParam() == LibraryState::Simulated) {
        EXPECT_EQ(status, 9901);
    }
    if (GetParam() == LibraryState::Unconnected) {
        EXPECT_EQ(status, 101);
    }
    if (status == 9901) {
        EXPECT_EQ(count, 0) << "9901 left the count at " << count;
    }
    if (status == 0) {
        EXPECT_GT(count, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(States, CalibConstantFilesVersion,
                         ::testing::Values(LibraryState::Unconnected, LibraryState::Simulated, LibraryState::Connected,
                                           LibraryState::ConnectedLarger, LibraryState::Playback),
                         StateName);

// The larger unit's calibration warm-up sweeps the tracking generator from a thread of its
// own; deriving a tuning table drives the same synthesizers from the caller's. The sweep
// pauses for the derivation and is running again afterwards.
TEST(NoCrashWarmup, TableDerivationsPauseTheWarmupSweep) {
    std::unique_ptr<LibraryStateFixture> library;
    bool warm = false;
    const std::vector<std::function<std::int64_t()>> steps = {
        [] { return Set_CAL_Warmup(1); },
        [] { return CAL_TGVCO_DeriveTuningTable(); },
        [] { return CAL_LO1VCO_DeriveTuningTable(); },
        [&warm]() -> std::int64_t {
            const ReturnStatus s = Get_CAL_Warmup(&warm);
            return s != 0 ? s : (warm ? 0 : 3004);
        },
        [] { return Set_CAL_Warmup(0); },
    };
    ChildRows run;
    run.count = steps.size();
    run.enter = [&]() -> std::int64_t {
        library = std::make_unique<LibraryStateFixture>();
        return library->Enter(LibraryState::ConnectedLarger);
    };
    run.row = [&](std::size_t i) { return steps[i](); };
    run.leave = [&] { library.reset(); };
    std::string afterRows;
    const std::vector<ChildRowOutcome> outcomes = RunRowsInChildren(run, &afterRows);
    EXPECT_TRUE(afterRows.empty()) << afterRows;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        ASSERT_EQ(outcomes[i].kind, ChildRowOutcome::Kind::Returned) << "step " << i << ": " << outcomes[i].detail;
        EXPECT_TRUE(HasText(outcomes[i].status)) << "step " << i << " answered " << outcomes[i].status;
    }
    EXPECT_EQ(outcomes[3].status, 0) << "the warm-up is no longer on after the derivations";
}

std::string ParamName(const ::testing::TestParamInfo<MatrixParam>& info) {
    static const char* const families[] = {"Config", "IQ", "Trace", "TgVna", "Calibration", "Engineering"};
    const LibraryState state = std::get<1>(info.param);
    return std::string(families[static_cast<int>(std::get<0>(info.param))]) + "_" +
           StateName(::testing::TestParamInfo<LibraryState>(state, 0));
}

INSTANTIATE_TEST_SUITE_P(
    FamiliesAndStates, NoCrashValueMatrix,
    ::testing::Combine(::testing::Values(ValueFamily::Config, ValueFamily::IQ, ValueFamily::Trace, ValueFamily::TgVna,
                                         ValueFamily::Calibration, ValueFamily::Engineering),
                       ::testing::Values(LibraryState::Unconnected, LibraryState::Connected,
                                         LibraryState::ConnectedLarger)),
    ParamName);

}  // namespace
}  // namespace capi_test
