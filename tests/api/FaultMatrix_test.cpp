// The fault matrix: every exported C function has a row with a usable call (checked against
// the export list the build writes). Against four emulated units (a compact; a larger unit of
// board 8 with a tracking generator; one of board 9 at 18 GHz with front end and generator; one
// of board 9 at 7.5 GHz with neither), each row's clean call runs first and its exchanges are
// counted; then each exchange in turn goes wrong, the seven ways the emulated instrument can
// make a reply go wrong dealt over the positions (every position gets one, every kind is met).
// The faulted call must answer the exact failure status its row states (or the function's
// failure value); a fault the call never reached fails; after the fault has passed (past a
// late reply's arrival) the same call gives the clean call's answer again. A clean call that
// sends nothing, or answers a failure, fails unless its row says why by design. A start left
// the instrument stopped after a faulted call, and the next clean start's data hold the scene.
//
// Each family's rows run in a child process (a hang or a crash fails that row alone, and the
// child goes on at the next row); the rows of one shard of a family and one unit are one test,
// so the families run side by side. Time-outs fail at once except on the rows marked
// RealTimeouts, which wait the host's whole reply time. Each test prints its counts.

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

#include "emulator/Fixture.h"
#include "emulator/Protocol.h"
#include "FaultMatrixRows.h"
#include "NoCrashChildRunner.h"
#include "support/HangGuard.h"

namespace {

using namespace std::chrono_literals;
using fault_matrix::Answer;
using fault_matrix::Row;
using oxv_emu::ReplyFault;

struct Family {
    const char* name;
    std::vector<Row> (*rows)();
    int shards = 1;  // tests the rows are dealt into (every shards-th row), so that they run side by side
    std::int64_t failure = 3002;  // what a faulted call of the family answers: "Transfer Error"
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

// The units every row runs against, each with the scene's tone at its input.
enum class Unit { Compact, Larger8, Larger9At18GHz, Larger9At7_5GHz };
const char* UnitName(Unit u) {
    switch (u) {
        case Unit::Compact: return "Compact";
        case Unit::Larger8: return "Larger8Generator";
        case Unit::Larger9At18GHz: return "Larger9At18GHzFrontEndGenerator";
        case Unit::Larger9At7_5GHz: return "Larger9At7_5GHzPlain";
    }
    return "Unknown";
}
oxv_emu::InstrumentDescription Describe(Unit u) {
    oxv_emu::InstrumentDescription d;
    switch (u) {
        case Unit::Compact: d = oxv_emu::Compact("B024680"); break;
        case Unit::Larger8: d = oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 8, "C024680"); break;
        case Unit::Larger9At18GHz: d = oxv_emu::LargerUnit(oxv_emu::LargerRange::Max18GHz, true, 9, "C024681"); break;
        case Unit::Larger9At7_5GHz: d = oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, false, 9, "C024682"); break;
    }
    d.rfScene = oxv_emu::RfScene{{{fault_matrix::kSceneToneHz, fault_matrix::kSceneToneDbm, 0.0}}, -160.0};
    return d;
}

// Connects to the unit (and disconnects at the end).
class UnitFixture {
public:
    UnitFixture() { DEVICE_Disconnect(); }
    ~UnitFixture() { DEVICE_Disconnect(); }
    UnitFixture(const UnitFixture&) = delete;
    UnitFixture& operator=(const UnitFixture&) = delete;
    ReturnStatus Enter(Unit u) {
        fault_matrix::UnitTraits& traits = fault_matrix::ThisUnit();
        traits.compact = u == Unit::Compact;
        traits.board = u == Unit::Compact ? 0 : u == Unit::Larger8 ? 8 : 9;
        traits.frontEnd = u == Unit::Larger9At18GHz;
        traits.generator = u == Unit::Larger8 || u == Unit::Larger9At18GHz;
        unit = usb.Plug(Describe(u));
        return DEVICE_Connect(0);
    }
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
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
constexpr FaultKind kFaults[] = {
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
// The flash and FPGA commands whose replies the host waits seconds for: a reply kLate late is
// in time for them, and the call gives its clean answer.
bool WaitsSeconds(std::uint16_t command) {
    switch (command) {
        case oxv_emu::kCmdWriteFlashPage:
        case oxv_emu::kCmdReadFlashPage:
        case oxv_emu::kCmdReadFlashPages:
        case oxv_emu::kCmdEraseFlashSubSectors:
        case oxv_emu::kCmdEraseFrontEndSubSectors:
        case oxv_emu::kCmdWriteFrontEndPage:
        case oxv_emu::kCmdReadFrontEndPage:
        case oxv_emu::kCmdConfigureFPGA: return true;
        default: return false;
    }
}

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

bool SameAnswer(const Row& row, const Answer& a, const Answer& b) {
    return a.status == b.status && (!row.sameValue || a.value == b.value);
}

// The status a faulted call of the row must answer for a kind of fault.
std::int64_t ExpectedStatus(const Row& row, const Family& family, ReplyFault::Kind kind, std::uint16_t command,
                            std::size_t position, std::size_t n) {
    for (const auto& [p, s] : row.positionStatus)
        if ((p >= 0 && static_cast<std::size_t>(p) == position) || (p < 0 && static_cast<std::size_t>(-p) == n - position))
            return s;
    for (const auto& [c, s] : row.commandStatus)
        if (c == command) return s;
    for (const auto& [k, s] : row.kindStatus)
        if (k == kind) return s;
    return row.failureStatus.value_or(family.failure);
}

// What is wrong with a faulted call's answer; empty when it is the one the row states.
std::string FaultAnswerWrong(const Row& row, const Family& family, ReplyFault::Kind kind, std::uint16_t command,
                             std::size_t position, std::size_t n, const Answer& clean, const Answer& faulted,
                             bool done) {
    if (kind == ReplyFault::Delayed && WaitsSeconds(command))
        return SameAnswer(row, faulted, clean) ? "" : "not the clean answer, though the reply came within its wait";
    const std::int64_t expected = ExpectedStatus(row, family, kind, command, position, n);
    if (row.returnsValue) {
        bool recovered = false;
        for (const auto& [k, s] : row.kindStatus) recovered |= k == kind && s == 0;
        if (recovered) return faulted.value == clean.value ? "" : "not the clean value after the library asked again";
        if (!row.failureValue) return "the row states no failure value";
        return faulted.value == *row.failureValue ? "" : "not the failure value";
    }
    if (done && faulted.status == 0) return "";
    if (faulted.status != expected) return "expected status " + std::to_string(expected);
    if (expected == 0 && row.sameValue && faulted.value != clean.value) return "not the clean value after the library asked again";
    return "";
}

// The faulted calls of a row whose clean call makes `n` exchanges in `took`: a position (from 0)
// and a kind each. Every position is faulted once, the kinds dealt over them so that each is
// met (positions are met again while kinds remain); a late reply costs the host's whole reply
// wait, so it is dealt once in 32 positions. A row whose calls are slow (a settling wait of a
// second) or many (a status poll of thousands) is faulted at positions spread evenly over its
// exchanges, first and last included, as many as fit in kRowBudget.
constexpr auto kRowBudget = 15000ms;
constexpr std::size_t kLateKind = 5;
static_assert(kFaults[kLateKind].kind == ReplyFault::Delayed);
using Faulted = std::pair<std::size_t, std::size_t>;
std::vector<Faulted> Plan(std::size_t n, std::chrono::milliseconds took) {
    const std::size_t kinds = std::size(kFaults);
    const auto perCall = std::max<std::chrono::milliseconds>(took * 2, 1ms);
    const std::size_t fit = std::max<std::size_t>(kinds, static_cast<std::size_t>(kRowBudget / perCall));
    const std::size_t faulted = std::min(n, fit);
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < faulted; ++i)
        positions.push_back(faulted == 1 ? 0 : i * (n - 1) / (faulted - 1));
    std::vector<Faulted> plan;
    std::size_t fast = 0;  // the next kind other than late
    for (std::size_t i = 0; i < std::max(faulted, kinds); ++i) {
        std::size_t kind;
        if (faulted < kinds) {
            kind = i;
        } else if (i % 32 == std::min<std::size_t>(faulted / 2, 16)) {
            kind = kLateKind;
        } else {
            kind = fast % (kinds - 1);
            if (kind >= kLateKind) ++kind;
            ++fast;
        }
        plan.emplace_back(positions[i % faulted], kind);
    }
    return plan;
}

// One row: its clean calls, then each of its exchanges faulted. Returns the number of failed
// checks; every finding goes to the log.
std::int64_t RunPendingRow(const Row& row, oxv_emu::Instrument& unit, SharedLog& log);

// One call of a row with the reply to its exchange at `position` (from 0) faulted: what it
// answered, whether the fault was met, how many exchanges it made, whether the instrument runs
// after it and whether the call's job was done regardless. A late reply is waited out before the
// row's clean-up, so it cannot land in the next call.
struct FaultedCall {
    Answer answer;
    bool met = false;
    std::size_t made = 0;
    bool running = false;
    bool done = false;
};
FaultedCall CallFaulted(const Row& row, oxv_emu::Instrument& unit, const FaultKind& f, std::size_t position) {
    ReplyFault fault;
    fault.kind = f.kind;
    fault.command = 0;
    fault.skip = static_cast<int>(position);
    fault.status = 0x0D;
    fault.delay = kLate;
    fault.word = 1;
    if (row.before) row.before();
    unit.Faults().Clear();
    unit.Faults().SetRealTimeouts(row.realTimeouts);
    unit.Faults().Add(fault);
    const auto faultedAt = std::chrono::steady_clock::now();
    unit.ClearLogs();
    FaultedCall c;
    c.answer = row.call();
    c.met = unit.Faults().ReplyFaultsPending() == 0;
    c.made = unit.Commands().size();
    unit.Faults().Clear();
    c.running = unit.Running();
    c.done = row.doneRegardless && row.doneRegardless();
    if (f.kind == ReplyFault::Delayed) std::this_thread::sleep_until(faultedAt + kLate + 50ms);
    if (row.after) row.after();
    return c;
}

std::int64_t RunRow(const Row& row, const Family& family, oxv_emu::Instrument& unit, SharedLog& log) {
    if (row.leftOut != nullptr) {
        if (std::string_view(row.leftOut).starts_with("pending")) return RunPendingRow(row, unit, log);
        log.Add("LEFT OUT " + row.name + ": " + row.leftOut);
        return 0;
    }
    std::int64_t failures = 0;
    const auto fail = [&](const std::string& what) {
        log.Add("FAIL " + row.name + ": " + what);
        ++failures;
    };
    const Run first = Call(row, unit);
    // The exchanges of a call that follows a clean one, as every faulted call does (a setter
    // whose value is already in force may send nothing then: its Before sets another).
    const auto started = std::chrono::steady_clock::now();
    const Run clean = Call(row, unit);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // positions within both clean calls' exchanges (a sensor read kept within its second
    // makes one call an exchange shorter)
    const std::size_t n = std::min(first.commands.size(), clean.commands.size());
    std::ostringstream info;
    info << "ROW " << row.name << ": " << Shown(clean.answer) << ", " << took.count() << " ms, " << n << " exchanges";
    log.Add(info.str());

    const std::int64_t cleanExpected = row.cleanStatus.value_or(0);
    if (!row.returnsValue && clean.answer.status != cleanExpected) {
        fail("the clean call answers " + Shown(clean.answer) + ", expected status " + std::to_string(cleanExpected));
        return failures;
    }
    if (row.cleanStatus) log.Add("CLEAN FAILURE " + row.name + ": " + row.cleanReason);
    if (!SameAnswer(row, first.answer, clean.answer)) {
        fail("two clean calls answer differently: " + Shown(first.answer) + " then " + Shown(clean.answer));
        return failures;
    }
    if (n == 0) {
        if (row.sendsNothing == nullptr) {
            fail("the clean call sends nothing");
        } else {
            log.Add(std::string("NOTHING ") + row.name + ": " + row.sendsNothing);
        }
        return failures;
    }
    if (row.sendsNothing != nullptr) fail("said to send nothing, its clean call sends " + std::to_string(n));
    if (row.start && std::none_of(clean.commands.begin(), clean.commands.end(),
                                  [](const auto& c) { return c.command == oxv_emu::kCmdRun; })) {
        fail("the clean start sends no Run");
    }

    const std::vector<Faulted> plan = Plan(n, took);
    for (const auto& [position, kindIndex] : plan) {
        const FaultKind& f = kFaults[kindIndex];
        const std::string which = std::string(f.name) + " reply to exchange " + std::to_string(position + 1) + " of " +
                                  std::to_string(n) + " (command 0x" +
                                  [&] {
                                      char t[8];
                                      std::snprintf(t, sizeof t, "%x", clean.commands[position].command);
                                      return std::string(t);
                                  }() +
                                  ")";
        const auto [faulted, met, made, running, done] = CallFaulted(row, unit, f, position);
        if (!met) {
            // Exchanges before the fault were clean, so a call that stopped short of it made
            // fewer exchanges by timing alone (a sensor value kept within its second): told
            // apart and counted. A fault within the call's own exchanges that did not hit fails.
            if (made <= position) {
                log.Add("SHORTER " + row.name + ": " + which + ", the call made " + std::to_string(made));
            } else {
                fail("not reached: " + which);
            }
        } else {
            const std::string wrong = FaultAnswerWrong(row, family, f.kind, clean.commands[position].command, position, n,
                                                       clean.answer, faulted, done);
            if (!wrong.empty()) fail(which + ": " + Shown(faulted) + ", " + wrong + " (clean: " + Shown(clean.answer) + ")");
        }
        if (row.start && running) fail(which + ": the instrument runs after the faulted start");
        const Run retry = Call(row, unit);
        if (!SameAnswer(row, retry.answer, clean.answer))
            fail("after a " + which + ": " + Shown(retry.answer) + " (clean: " + Shown(clean.answer) + ")");
        if (row.start && row.sceneCheck) {
            const std::string wrong = row.sceneCheck();
            if (!wrong.empty()) fail("the next start after a " + which + ": " + wrong);
        }
    }
    std::set<std::size_t> positions;
    for (const Faulted& p : plan) positions.insert(p.first);
    log.Add("FAULTED " + row.name + ": " + std::to_string(positions.size()) + " " + std::to_string(plan.size()) + " " +
            std::to_string(n));
    return failures;
}

// A row still waiting for its set-up (its clean call answers a failure, sends nothing or
// cannot be judged exactly yet) is judged by the weaker checks it had before: each planned
// exchange faulted, the faulted call tells a failure (any failure status, its failure value, or
// the clean answer after the library asked again), and the call after the fault has passed gives
// the clean call's answer again. Its exact status, its starts and unreached faults are not judged.
std::int64_t RunPendingRow(const Row& row, oxv_emu::Instrument& unit, SharedLog& log) {
    log.Add("PENDING " + row.name + ": " + row.leftOut);
    std::int64_t failures = 0;
    const auto fail = [&](const std::string& what) {
        log.Add("FAIL " + row.name + " (pending row): " + what);
        ++failures;
    };
    const Run first = Call(row, unit);
    const auto started = std::chrono::steady_clock::now();
    const Run clean = Call(row, unit);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (!SameAnswer(row, first.answer, clean.answer)) {
        fail("two clean calls answer differently: " + Shown(first.answer) + " then " + Shown(clean.answer));
        return failures;
    }
    const std::size_t n = clean.commands.size();
    if (n == 0) return failures;
    const std::vector<Faulted> plan = Plan(n, took);
    std::size_t reached = 0;
    for (const auto& [position, kindIndex] : plan) {
        const FaultKind& f = kFaults[kindIndex];
        const std::string which =
            std::string(f.name) + " reply to exchange " + std::to_string(position + 1) + " of " + std::to_string(n);
        const FaultedCall c = CallFaulted(row, unit, f, position);
        const Answer& faulted = c.answer;
        const bool met = c.met;
        const bool done = c.done;
        if (met) {
            ++reached;
            const bool told = faulted.status != 0 || done ||
                              (row.failureValue && faulted.value == *row.failureValue) ||
                              (clean.answer.status == 0 && !faulted.value.empty() && row.sameValue &&
                               faulted.value == clean.answer.value);
            if (!told) fail(which + ": " + Shown(faulted) + " answers success (clean: " + Shown(clean.answer) + ")");
        }
        const Run retry = Call(row, unit);
        if (!SameAnswer(row, retry.answer, clean.answer))
            fail("after a " + which + ": " + Shown(retry.answer) + " (clean: " + Shown(clean.answer) + ")");
    }
    log.Add("PENDING FAULTED " + row.name + ": " + std::to_string(reached) + " " + std::to_string(plan.size()) + " " +
            std::to_string(n));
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

// The counts of a test, from its log: rows, rows run, exchanges faulted, rows sending nothing
// by design (by reason), rows left out (by reason).
std::string Counts(const std::string& log, std::size_t rows) {
    std::size_t run = 0, exchanges = 0, calls = 0, made = 0, sampled = 0, nothing = 0, leftOut = 0, cleanFailures = 0;
    std::size_t pending = 0, pendingCalls = 0, pendingReached = 0, shorter = 0;
    std::map<std::string, int> nothingWhy, leftOutWhy, pendingWhy;
    std::istringstream lines(log);
    const auto reason = [](const std::string& line) { return line.substr(line.find(": ") + 2); };
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("ROW ")) ++run;
        if (line.starts_with("CLEAN FAILURE ")) ++cleanFailures;
        if (line.starts_with("SHORTER ")) ++shorter;
        if (line.starts_with("NOTHING ")) {
            ++nothing;
            ++nothingWhy[reason(line)];
        }
        if (line.starts_with("LEFT OUT ")) {
            ++leftOut;
            ++leftOutWhy[reason(line)];
        }
        if (line.starts_with("PENDING FAULTED ")) {
            std::istringstream numbers(reason(line));
            std::size_t r = 0, c = 0;
            numbers >> r >> c;
            pendingReached += r;
            pendingCalls += c;
        } else if (line.starts_with("PENDING ")) {
            ++pending;
            ++pendingWhy[reason(line)];
        }
        if (line.starts_with("FAULTED ")) {
            std::istringstream numbers(reason(line));
            std::size_t e = 0, c = 0, all = 0;
            numbers >> e >> c >> all;
            exchanges += e;
            calls += c;
            made += all;
            if (e < all) ++sampled;
        }
    }
    std::ostringstream s;
    s << "COUNTS: rows " << rows << ", rows run " << run << ", exchanges faulted " << exchanges << " of " << made
      << " (in " << calls << " faulted calls; rows faulted at spread positions " << sampled << "), clean calls answering a failure by design " << cleanFailures
      << ", rows sending nothing by design " << nothing << ", rows left out " << leftOut
      << ", rows pending their set-up (judged by the weaker checks) " << pending << " (" << pendingCalls
      << " faulted calls, " << pendingReached << " reached), faults past a call made shorter by timing " << shorter
      << "\n";
    for (const auto& [why, k] : nothingWhy) s << "  sending nothing (" << k << "): " << why << "\n";
    for (const auto& [why, k] : leftOutWhy) s << "  left out (" << k << "): " << why << "\n";
    for (const auto& [why, k] : pendingWhy) s << "  pending (" << k << "): " << why << "\n";
    return s.str();
}

using MatrixParam = std::tuple<Shard, Unit>;
class FaultMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(FaultMatrix, FaultedExchangesAreFailuresAndTheNextCallIsTrue) {
    const auto [shard, unitKind] = GetParam();
    const Family& family = kFamilies[shard.family];
    const std::vector<Row> listed = ShardRows(shard);  // names only
    SharedLog log;
    std::unique_ptr<UnitFixture> library;
    std::vector<Row> rows;
    capi_test::ChildRows run;
    run.count = listed.size();
    // a row with many exchanges makes many late replies
    run.limit = oxv_test::kHangGuard * 8;
    run.enter = [&]() -> std::int64_t {
        // The aux monitor polls the unit from a thread of its own: a fault of its poll is not
        // the call's, so it does not run beside the rows (the aux rows read on their own thread).
        (void)AUX_DATA_SetEnableOnConnect(false);
        library = std::make_unique<UnitFixture>();
        rows = ShardRows(shard);
        return library->Enter(unitKind);
    };
    run.row = [&](std::size_t i) -> std::int64_t { return RunRow(rows[i].ForThisUnit(), family, *library->unit, log); };
    run.leave = [&] {
        rows.clear();
        library.reset();
    };
    std::string afterRows;
    const std::vector<capi_test::ChildRowOutcome> outcomes = capi_test::RunRowsInChildren(run, &afterRows);
    EXPECT_TRUE(afterRows.empty()) << "leaving the state: " << afterRows;
    const std::string text = log.Text();
    std::cout << text << Counts(text, listed.size());
    std::istringstream lines(text);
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
           UnitName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndUnits, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(Shards()),
                                            ::testing::Values(Unit::Compact, Unit::Larger8, Unit::Larger9At18GHz,
                                                              Unit::Larger9At7_5GHz)),
                         MatrixName);

}  // namespace
