// Every float and double an exported function takes, alone or inside a record or an array,
// gets NaN, +Inf, -Inf, 0, the smallest denormal, 1e-3, a negative value and 1e300, one at a
// time with the function's other numbers usable; after every row, whatever it answered, the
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

struct Row {
    std::string name;
    std::size_t param;
    double value;
};

using MatrixParam = std::tuple<ValueFamily, LibraryState>;

class NoCrashValueMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(NoCrashValueMatrix, EveryValueAnswersAndTheUnitStillAcquires) {
    const auto [family, state] = GetParam();
    std::size_t functions = 0;
    for (const ValueFunction& fn : ValueFunctions()) {
        if (fn.family != family) continue;
        ++functions;
        std::vector<Row> rows;
        for (std::size_t p = 0; p < fn.params.size(); ++p) {
            for (const BadValue& b : kBadValues) {
                rows.push_back({fn.name + std::string("(") + fn.params[p].name + "=" + b.text + ")", p, b.value});
            }
        }
        std::unique_ptr<LibraryStateFixture> library;  // made in the child
        ChildRows run;
        run.count = rows.size();
        run.enter = [&, state = state]() -> std::int64_t {
            library = std::make_unique<LibraryStateFixture>();
            const std::filesystem::path file = library->recordingDir.path() / "values.zqf";
            if (!oxv_test::WriteRecording(file, 64)) return -1;
            g_playbackFile = file.wstring();
            const ReturnStatus entered = library->Enter(state);
            if (entered == 0 && state != LibraryState::Unconnected) (void)IQBLK_SetIQRecordLength(1024);
            return entered;
        };
        run.row = [&](std::size_t i) -> std::int64_t {
            std::vector<double> args;
            for (const ValueParam& p : fn.params) args.push_back(p.usable);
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
            const Row& r = rows[i];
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
            if (fn.answer == ValueAnswer::RefusedUnusable) {
                // A step list is refused unless every centre is a frequency from 0 Hz up and
                // every bandwidth one of the unit's IQ bandwidths.
                const bool centre = std::string(fn.params[r.param].name).starts_with("center");
                const bool usable = centre && StepCentreUsable(r.value);
                EXPECT_EQ(o.status, usable ? 0 : 302) << r.name;
            }
        }
    }
    EXPECT_GT(functions, 0u);
}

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
