// The fault matrix: every exported C function has a row with a usable call (checked against
// the export list the build writes). Against an emulated compact and an emulated larger unit,
// each row's clean call runs first and the command ids it sends are noted; then, for each of
// them, the first exchange of that id goes wrong in each way the emulated instrument can make
// a reply go wrong. The faulted call must answer a failure status or the function's failure
// value, never success with something the instrument did not send; after the fault has passed
// (past a late reply's arrival) the same call gives the clean call's answer again.
//
// Each row runs in a child process (a hang or a crash fails that row alone); the rows of one
// header and unit are one test, so the families run side by side. Time-outs fail at once
// except on the rows marked RealTimeouts, which wait the host's whole reply time.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CApiStates.h"
#include "FaultMatrixRows.h"
#include "NoCrashChildRunner.h"
#include "support/HangGuard.h"

namespace {

using namespace std::chrono_literals;
using capi_test::LibraryState;
using fault_matrix::Answer;
using fault_matrix::Row;
using oxv_emu::ReplyFault;

struct Family {
    const char* name;
    std::vector<Row> (*rows)();
    int shards = 1;  // tests the rows are dealt into (every shards-th row), so that they run side by side
};
const Family kFamilies[] = {
    {"Align", fault_matrix::AlignRows},
    {"Audio", fault_matrix::AudioRows},
    {"AuxData", fault_matrix::AuxDataRows},
    {"Calibration", fault_matrix::CalibrationRows, 6},
    {"Config", fault_matrix::ConfigRows, 2},
    {"Device", fault_matrix::DeviceRows, 4},
    {"Firmware", fault_matrix::FirmwareRows},
    {"Flash", fault_matrix::FlashRows, 2},
    {"GLQ", fault_matrix::GLQRows},
    {"GLQBitmap", fault_matrix::GLQBitmapRows},
    {"GNSS", fault_matrix::GNSSRows},
    {"HardwareAccess", fault_matrix::HardwareAccessRows, 8},
    {"IFStream", fault_matrix::IFStreamRows},
    {"IQBlock", fault_matrix::IQBlockRows},
    {"IQStream", fault_matrix::IQStreamRows},
    {"Playback", fault_matrix::PlaybackRows},
    {"RefTime", fault_matrix::RefTimeRows},
    {"SelfTest", fault_matrix::SelfTestRows},
    {"Synthesizer", fault_matrix::SynthesizerRows, 2},
    {"Trace", fault_matrix::TraceRows},
    {"TrackingGenerator", fault_matrix::TrackingGeneratorRows},
    {"Trigger", fault_matrix::TriggerRows},
    {"Vna", fault_matrix::VnaRows},
};

// Exported names that are variables, not functions: they have no call.
const std::set<std::string> kExportedVariables = {"ecDebugSpecial",         "gIQSEnableCtl",
                                                  "GlobalVna_AcqNumSamples", "GlobalVna_InitialAcquisitionDelayInUsec",
                                                  "GlobalVna_WindowType",   "GlobalVna_StdNumPts",
                                                  "GlobalVna_DutNumPts"};

std::vector<std::string> ExportedNames() {
    std::vector<std::string> names;
    std::ifstream in(OXV_FAULT_MATRIX_EXPORTS);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

TEST(FaultMatrixRows, EveryExportedFunctionHasOneRow) {
    const std::vector<std::string> exported = ExportedNames();
    ASSERT_FALSE(exported.empty()) << "no export list at " << OXV_FAULT_MATRIX_EXPORTS;
    const std::set<std::string> exportSet(exported.begin(), exported.end());
    std::map<std::string, int> rows;
    for (const Family& f : kFamilies)
        for (const Row& r : f.rows()) {
            ++rows[r.name];
            EXPECT_TRUE(exportSet.count(r.name)) << "a row for a name that is not exported: " << r.name;
        }
    for (const auto& [name, n] : rows) EXPECT_EQ(n, 1) << "rows for " << name;
    std::map<std::string, std::string> shares;
    for (const auto& [a, b] : fault_matrix::kAliases) {
        EXPECT_TRUE(exportSet.count(a) && exportSet.count(b)) << "alias of a name that is not exported: " << a << "/" << b;
        EXPECT_TRUE(rows.count(a) + rows.count(b) == 1) << "exactly one of the twins " << a << "/" << b << " has the row";
        shares[a] = b;
        shares[b] = a;
    }
    for (const std::string& name : exported) {
        if (kExportedVariables.count(name) || rows.count(name)) continue;
        const auto twin = shares.find(name);
        EXPECT_TRUE(twin != shares.end() && rows.count(twin->second)) << "no row for the export " << name;
    }
}

// ---- the matrix ----

struct FaultKind {
    const char* name;
    ReplyFault::Kind kind;
};
const FaultKind kFaults[] = {
    {"time-out", ReplyFault::Timeout},
    {"lost", ReplyFault::Lost},
    {"error status", ReplyFault::ErrorStatus},
    {"wrong sequence", ReplyFault::WrongSequence},
    {"wrong command", ReplyFault::WrongCommand},
    {"late", ReplyFault::Delayed},
    // The last word of whatever reply the faulted exchange gets does not travel: a call need
    // not repeat its clean call's replies (a sensor read within the same second answers from
    // the kept value, so the first read is then a shorter one).
    {"truncated", ReplyFault::TruncateTail},
};
// Past the host's 500 ms reply wait.
constexpr auto kLate = 600ms;

// What the children report: text lines in memory shared with the parent (the children write
// no files).
class SharedLog {
public:
    SharedLog() {
        void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        _mem = p == MAP_FAILED ? nullptr : static_cast<Mem*>(p);
        if (_mem != nullptr) _mem->used.store(0);
    }
    ~SharedLog() {
        if (_mem != nullptr) ::munmap(_mem, kBytes);
    }
    void Add(const std::string& line) {
        if (_mem == nullptr) return;
        const std::size_t n = line.size() + 1;
        const std::size_t at = _mem->used.fetch_add(n);
        if (at + n > kBytes - sizeof(Mem)) return;
        std::memcpy(_mem->text + at, line.data(), line.size());
        _mem->text[at + line.size()] = '\n';
    }
    std::string Text() const {
        if (_mem == nullptr) return {};
        return std::string(_mem->text, std::min<std::size_t>(_mem->used.load(), kBytes - sizeof(Mem)));
    }

private:
    static constexpr std::size_t kBytes = 8u << 20;
    struct Mem {
        std::atomic<std::size_t> used;
        char text[1];
    };
    Mem* _mem = nullptr;
};

std::string Shown(const Answer& a) {
    std::ostringstream s;
    s << "status " << a.status;
    if (!a.value.empty()) {
        s << ", value";
        const std::size_t n = std::min<std::size_t>(a.value.size(), 16);
        char hex[4];
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(a.value[i]));
            s << hex;
        }
        if (a.value.size() > n) s << " ...";
    }
    return s.str();
}

// A faulted call passes with a failure status, with the function's failure value, or with the
// clean call's own answer (the library asked again and got the instrument's reply); never with
// success and a value of its own making, and a call that hands nothing back must tell its
// failure, unless its job is done whatever its exchanges answer (`done`: the row's own check
// found it done, a disconnect that released the unit).
bool FaultTold(const Row& row, const Answer& clean, const Answer& faulted, bool done) {
    if (faulted.status != 0) return true;
    if (done) return true;
    if (row.failureValue && faulted.value == *row.failureValue) return true;
    return clean.status == 0 && !faulted.value.empty() && row.sameValue && faulted.value == clean.value;
}

struct Run {
    Answer answer;
    std::vector<oxv_emu::CommandRecord> commands;
};
Run Call(const Row& row, oxv_emu::Instrument& unit) {
    if (row.before) row.before();
    unit.ClearLogs();
    Run run;
    run.answer = row.call();
    run.commands = unit.Commands();
    if (row.after) row.after();
    return run;
}

// One row: its clean calls, then every fault of every command id it sends. Returns the number
// of failed checks; every finding goes to the log.
std::int64_t RunRow(const Row& row, oxv_emu::Instrument& unit, SharedLog& log) {
    if (row.leftOut != nullptr) {
        log.Add("LEFT OUT " + row.name + ": " + row.leftOut);
        return 0;
    }
    const auto started = std::chrono::steady_clock::now();
    const Run clean = Call(row, unit);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // the command ids in the order of their first appearance, with that reply's length
    std::vector<std::pair<std::uint16_t, std::size_t>> ids;
    for (const oxv_emu::CommandRecord& c : clean.commands)
        if (std::none_of(ids.begin(), ids.end(), [&](const auto& id) { return id.first == c.command; }))
            ids.emplace_back(c.command, c.reply.size());
    std::ostringstream info;
    info << "ROW " << row.name << ": " << Shown(clean.answer) << ", " << took.count() << " ms, commands";
    for (const auto& [id, words] : ids) info << " 0x" << std::hex << id << std::dec;
    log.Add(info.str());

    std::int64_t failures = 0;
    const auto fail = [&](const std::string& what) {
        log.Add("FAIL " + row.name + ": " + what);
        ++failures;
    };
    const Run again = Call(row, unit);
    if (again.answer.status != clean.answer.status || (row.sameValue && again.answer.value != clean.answer.value)) {
        fail("two clean calls answer differently: " + Shown(clean.answer) + " then " + Shown(again.answer));
        return failures;
    }
    std::size_t dealt = 0;  // the next kind to deal (rows with kindsPerCommand)
    for (const auto& [id, words] : ids) {
        for (std::size_t k = 0; k < std::size(kFaults); ++k) {
            if (row.kindsPerCommand > 0) {
                const std::size_t n = std::size(kFaults);
                const std::size_t from = dealt % n;
                if ((k + n - from) % n >= static_cast<std::size_t>(row.kindsPerCommand)) continue;
            }
            const FaultKind& f = kFaults[k];
            ReplyFault fault;
            fault.kind = f.kind;
            fault.command = id;
            fault.status = 0x0D;
            fault.delay = kLate;
            fault.word = 1;
            char idText[16];
            std::snprintf(idText, sizeof idText, "0x%x", id);
            const std::string which = std::string(f.name) + " reply to command " + idText;
            if (row.before) row.before();
            unit.Faults().Clear();
            unit.Faults().SetRealTimeouts(row.realTimeouts);
            unit.Faults().Add(fault);
            const auto faultedAt = std::chrono::steady_clock::now();
            unit.ClearLogs();
            const Answer faulted = row.call();
            const std::vector<oxv_emu::CommandRecord> sent = unit.Commands();
            const bool met = unit.Faults().ReplyFaultsPending() == 0;  // a lost command leaves no record
            unit.Faults().Clear();
            const bool done = row.doneRegardless && row.doneRegardless();
            if (f.kind == ReplyFault::Delayed) std::this_thread::sleep_until(faultedAt + kLate + 50ms);
            if (row.after) row.after();
            const bool reached = (f.kind == ReplyFault::Lost && met) ||
                                 std::any_of(sent.begin(), sent.end(), [&](const auto& c) { return c.command == id; });
            if (!reached) {
                log.Add("NOT REACHED " + row.name + ": " + which);
            } else if (!FaultTold(row, clean.answer, faulted, done)) {
                fail(which + ": " + Shown(faulted) + " (clean: " + Shown(clean.answer) + ")");
            }
            const Run retry = Call(row, unit);
            if (retry.answer.status != clean.answer.status ||
                (row.sameValue && retry.answer.value != clean.answer.value)) {
                fail("after a " + which + ": " + Shown(retry.answer) + " (clean: " + Shown(clean.answer) + ")");
            }
        }
        dealt += static_cast<std::size_t>(row.kindsPerCommand);
    }
    return failures;
}

// One test: the rows of one shard of one family.
struct Shard {
    int family;
    int index;
};
std::vector<Shard> Shards() {
    std::vector<Shard> all;
    for (int f = 0; f < static_cast<int>(std::size(kFamilies)); ++f)
        for (int i = 0; i < kFamilies[f].shards; ++i) all.push_back({f, i});
    return all;
}
std::vector<Row> ShardRows(const Shard& shard) {
    const Family& family = kFamilies[shard.family];
    std::vector<Row> all = family.rows();
    std::vector<Row> rows;
    for (std::size_t i = static_cast<std::size_t>(shard.index); i < all.size(); i += static_cast<std::size_t>(family.shards))
        rows.push_back(std::move(all[i]));
    return rows;
}

using MatrixParam = std::tuple<Shard, LibraryState>;
class FaultMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(FaultMatrix, FaultedExchangesAreFailuresAndTheNextCallIsTrue) {
    const auto [shard, state] = GetParam();
    const std::vector<Row> listed = ShardRows(shard);  // names only
    SharedLog log;
    std::unique_ptr<capi_test::LibraryStateFixture> library;
    std::vector<Row> rows;
    capi_test::ChildRows run;
    run.count = listed.size();
    // a row with many command ids makes many late replies (the connection's: about 3 minutes)
    run.limit = oxv_test::kHangGuard * 5;
    run.enter = [&]() -> std::int64_t {
        // The aux monitor polls the unit from a thread of its own: a fault of its poll is not
        // the call's, so it does not run beside the rows (the aux rows read on their own thread).
        (void)AUX_DATA_SetEnableOnConnect(false);
        library = std::make_unique<capi_test::LibraryStateFixture>();
        rows = ShardRows(shard);
        return library->Enter(state);
    };
    run.row = [&](std::size_t i) -> std::int64_t { return RunRow(rows[i], *library->unit, log); };
    run.leave = [&] {
        rows.clear();
        library.reset();
    };
    std::string afterRows;
    const std::vector<capi_test::ChildRowOutcome> outcomes = capi_test::RunRowsInChildren(run, &afterRows);
    EXPECT_TRUE(afterRows.empty()) << "leaving the state: " << afterRows;
    std::cout << log.Text();
    std::istringstream lines(log.Text());
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("FAIL ")) ADD_FAILURE() << line.substr(5);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const capi_test::ChildRowOutcome& o = outcomes[i];
        if (o.kind == capi_test::ChildRowOutcome::Kind::Returned) continue;
        ADD_FAILURE() << listed[i].name << ": " << o.detail;
        if (o.kind == capi_test::ChildRowOutcome::Kind::StateFailed) break;
    }
}

std::string MatrixName(const ::testing::TestParamInfo<MatrixParam>& info) {
    const Shard& shard = std::get<0>(info.param);
    const Family& family = kFamilies[shard.family];
    return std::string(family.name) + (family.shards > 1 ? std::to_string(shard.index + 1) : std::string()) + "_" +
           capi_test::StateName(::testing::TestParamInfo<LibraryState>(std::get<1>(info.param), 0));
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndUnits, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(Shards()),
                                            ::testing::Values(LibraryState::Connected, LibraryState::ConnectedLarger)),
                         MatrixName);

}  // namespace
