// Every file the exported functions and exported DSP classes read, and the engineering files a
// connection reads: a FIFO, /dev/zero and a directory are refused at once, never taken as
// data (an empty vector, an empty list) and never waited on. A good file first shows that a
// refusal comes from the file itself. Each case in a child process with a time limit.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../dspl/CaptureFixtures.h"
#include "FileDoor.h"
#include "VnaCustomCalibration.h"
#include "dspl/files/IQTReader.h"
#include "dspl/files/KIQReader.h"
#include "dspl/infra/BitVector.h"
#include "dspl/infra/EngineeringDir.h"
#include "measurements/vna/VNACalibration.h"
#include "support/Recording.h"

namespace {

using namespace file_door_test;

// ---- reads ----

// What a reader gives that returned normally with nothing read: it took the input as empty
// data, which is not a refusal.
constexpr int kTakenAsEmpty = -100;

// One row of the table behind the Read test. A case calls `setup`, then puts a file in the work
// directory, either `makeGood`'s or a hazard, and last calls `read`. The order matters: the file
// must be in place before the reader opens it, and `setup` may itself write to or clear the work
// directory.
struct Reader {
    // Becomes part of the test's name, where gtest takes only letters, digits and underscores and
    // wants no duplicates within one instantiation.
    std::string name;
    // False ends the case before anything is read. Left empty by readers that need no device.
    std::function<bool(Session&)> setup;
    // Non-empty for readers given a directory that name the file themselves.
    std::string fixedName;
    // Reads `path`; 0 when the reader took it as good data.
    std::function<int(Session&, const fs::path& path)> read;
    // Writes a file the reader takes, at `at`: the control that shows the hazards reach the
    // file's opening, not an earlier refusal.
    std::function<void(Session&, const fs::path& at)> makeGood;
};

std::string ReaderName(const ::testing::TestParamInfo<Reader>& info) { return info.param.name; }
// gtest finds this by argument lookup when it prints a parameter; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

// Builds up to four cases for one reader: the good file, when `makeGood` is set, then the FIFO,
// /dev/zero and the directory. Nothing is opened here; the work happens when a case body runs.
std::vector<oxv_test::ChildCase> ReadHazards(const Reader& r) {
    // The path the reader is given for a hazard placed at `name` in the work directory.
    const auto run = [r](const std::string& what, std::function<fs::path(Session&, const fs::path&)> place) {
        // Everything is captured by value, because the body runs after ReadHazards has returned
        // and its locals are gone.
        return oxv_test::ChildCase{what, [r, what, place] {
                                       Session s;
                                       if (r.setup && !r.setup(s)) return;
                                       // A reader with a fixed name only finds the hazard under
                                       // that name, so it is placed there; the others get the
                                       // neutral name "input".
                                       const fs::path at = s.work / (r.fixedName.empty() ? "input" : r.fixedName);
                                       const fs::path given = place(s, at);
                                       // For "EST_Limits.csv", say, the hazard lies at
                                       // work/EST_Limits.csv but the reader is handed the work
                                       // directory and adds the name itself.
                                       const fs::path path = r.fixedName.empty() ? given : s.work;
                                       // Started after setup and placing, so that the time to
                                       // connect a device does not count against the reader.
                                       const auto start = Clock::now();
                                       const int status = r.read(s, path);
                                       // Reached only if the read returns at all; a read that
                                       // blocks for good is ended by the child's time limit
                                       // instead.
                                       EXPECT_LT(Clock::now() - start, kPrompt) << what << " refused at once";
                                       EXPECT_NE(status, 0) << what << " is not data";
                                       // -100 is not 0, so the check above would let an empty
                                       // result pass as a refusal; it needs a check of its own.
                                       EXPECT_NE(status, kTakenAsEmpty) << what << " read as an empty input";
                                   }};
    };
    std::vector<oxv_test::ChildCase> cases;
    if (r.makeGood) {
        cases.push_back({"a good file", [r] {
                             Session s;
                             if (r.setup && !r.setup(s)) return;
                             // Same placing rule as for the hazards, so the good file and the bad
                             // one differ in nothing but what lies at the path.
                             const fs::path at = s.work / (r.fixedName.empty() ? "input" : r.fixedName);
                             r.makeGood(s, at);
                             EXPECT_EQ(r.read(s, r.fixedName.empty() ? at : s.work), 0) << "a good file is read";
                         }});
    }
    for (auto& c : std::vector<oxv_test::ChildCase>{
        run("FIFO", [](Session&, const fs::path& at) {
            EXPECT_TRUE(oxv_test::MakeFifo(at));
            return at;
        }),
        run("/dev/zero", [r](Session&, const fs::path& at) {
            // A reader that takes a full path gets the device itself; one that builds the name
            // from a directory can only reach it through a link of that name.
            if (r.fixedName.empty()) return fs::path("/dev/zero");
            fs::create_symlink("/dev/zero", at);  // the name the reader opens, read through a link
            return at;
        }),
        run("directory", [](Session&, const fs::path& at) {
            // Creates `at` as a directory along with a child, so the reader meets a directory that
            // is not empty.
            fs::create_directories(at / "inside");
            return at;
        }),
    }) {
        cases.push_back(std::move(c));
    }
    return cases;
}

class Read : public ::testing::TestWithParam<Reader> {};

// Instantiated twice below, for the C functions and for the DSP classes; one test per Reader, with
// its cases as children.
TEST_P(Read, FifoDevZeroAndDirectoryAreRefusedAtOnce) {
    oxv_test::ExpectEachPassesInChild(ReadHazards(GetParam()), kCaseLimit, kParallelCases);
}

// Any bytes (flash pages, images the programming functions copy as they are).
void WritePattern(const fs::path& at, std::size_t n) {
    std::string bytes(n, '\0');
    // The cast keeps the low 8 bits: 5, 18, 31, and at i = 20 the value 265 becomes 9. As 13 is
    // odd, all 256 byte values occur before the pattern repeats, so 600 bytes hold more than two
    // full rounds.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
    oxv_test::WriteFileBytes(at, bytes);
}

// A boot image: "CY", one section of 64 bytes at 0x40000000, the end marker with its entry,
// the checksum of the section's words.
void WriteBootImage(const fs::path& at) {
    // A list of characters, not a string literal, so that the zero byte is kept and does not end
    // the text.
    std::string out = {'C', 'Y', '\0', static_cast<char>(0xB0)};
    const auto put32 = [&](std::uint32_t v) {
        // Low byte first: 0x40000000 is written as 00 00 00 40.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    // The section's length counts 32-bit words, not bytes: 16 words are the 64 bytes.
    put32(16);
    put32(0x40000000);
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k < 16; ++k) {
        // Words run from 0 to 0x0F0F0F0F. Their sum is 120 * 0x01010101 = 0x78787878, which fits
        // in 32 bits without wrapping.
        put32(k * 0x01010101u);
        sum += k * 0x01010101u;
    }
    // A length of zero ends the sections, and the address after it is the entry. Neither goes into
    // `sum`, which covers the section's words alone; the whole image is 88 bytes.
    put32(0);
    put32(0x40000000);
    put32(sum);
    oxv_test::WriteFileBytes(at, out);
}

std::vector<Reader> CReaders() {
    const auto compact = [](Session& s) { return s.ConnectCompact(); };
    const auto larger = [](Session& s) { return s.ConnectLarger(); };
    // The format result is checked with EXPECT as well as returned, since a false return by itself
    // only ends the case early.
    const auto largerWithFileSystem = [](Session& s) {
        if (!s.ConnectLarger()) return false;
        const ReturnStatus formatted = MountFlash(SystemFlash, true);
        EXPECT_EQ(formatted, 0) << "the main flash's file system";
        return formatted == 0;
    };
    const auto plugged = [](Session& s) { return s.Plug(oxv_emu::Compact("B700003")); };
    // Makes a reader for one input file of the front end's table step. The test name is cut at the
    // first dot, so "config.txt" gives the suffix "config" and no character gtest refuses.
    const auto frontEndInput = [](const std::string& name) {
        return Reader{"CAL_GP_MFC_CSOWriteCalData_" + name.substr(0, name.find('.')),
                      [name](Session& s) {
                          // All tables are written and then the one under test is removed: the
                          // other inputs stay good, so a refusal points at this file, and the name
                          // is free, as a FIFO or link cannot be made over an existing file.
                          WriteFrontEndTables(s.work);
                          fs::remove(s.work / name);
                          return ConnectFrontEndUnit(s);
                      },
                      name,
                      [](Session&, const fs::path& dir) {
                          // The temporary string lives until the end of the full expression, so
                          // the pointer is valid throughout the call.
                          return static_cast<int>(CAL_GP_MFC_CSOWriteCalData((dir.string() + "/").c_str()));
                      },
                      [name](Session&, const fs::path& at) {
                          // A complete set goes into a subdirectory and only the missing file is
                          // copied out, which leaves the tables from setup untouched.
                          const fs::path dir = at.parent_path() / "all";
                          fs::create_directories(dir);
                          WriteFrontEndTables(dir);
                          fs::copy_file(dir / name, at);
                      }};
    };
    return {
        // with a file system to hold what it imports: a refusal must come from the file itself
        {"CAL_LO1RefFreq_Import", largerWithFileSystem, "",
         [](Session&, const fs::path& p) {
             // A local copy, because the function takes a writable char pointer and `p.string()`
             // is a temporary.
             std::string path = p.string();
             return static_cast<int>(CAL_LO1RefFreq_Import(path.data()));
         },
         [](Session&, const fs::path& at) {
             std::string path = at.string();
             // The good input is the unit's own export, made in the same session that then imports
             // it.
             EXPECT_EQ(CAL_LO1RefFreq_Export(path.data()), 0);
         }},
        {"EST_LoadTestLimits", larger, "EST_Limits.csv",
         [](Session&, const fs::path& p) { return static_cast<int>(EST_LoadTestLimits(p.c_str())); },
         [](Session&, const fs::path& at) { EXPECT_EQ(EST_SaveTestLimits(at.parent_path().c_str()), 0); }},
        {"DownloadFW", [](Session& s) { return s.Plug(oxv_emu::BootDevice()); }, "",
         [](Session&, const fs::path& p) {
             char message[FX3_MESSAGE_LEN] = {};
             return static_cast<int>(DownloadFW(p.c_str(), message));
         },
         [](Session&, const fs::path& at) { WriteBootImage(at); }},
        {"programFlashPages", plugged, "",
         [](Session&, const fs::path& p) { return static_cast<int>(programFlashPages(8000, p.c_str(), 0)); },
         [](Session&, const fs::path& at) { WritePattern(at, 600); }},
        {"ProgramFX3", plugged, "", [](Session&, const fs::path& p) { return static_cast<int>(ProgramFX3(p.c_str(), 0)); },
         [](Session&, const fs::path& at) { WritePattern(at, 600); }},
        {"ProgramFPGA", plugged, "",
         [](Session&, const fs::path& p) { return static_cast<int>(ProgramFPGA(p.c_str(), 0)); },
         [](Session&, const fs::path& at) { WritePattern(at, 600); }},
        {"CopyCalProductInfoDataFromFileToFlash", compact, "",
         [](Session&, const fs::path& p) {
             return static_cast<int>(CopyCalProductInfoDataFromFileToFlash(12, p.c_str()));
         },
         [](Session&, const fs::path& at) { EXPECT_EQ(CopyCalProductInfoDataFromFlashToFile(0, at.c_str()), 0); }},
        {"AddFlashFile", [](Session& s) { return s.ConnectWithFlashFile(); }, "",
         [](Session&, const fs::path& p) {
             return static_cast<int>(AddFlashFile(SystemFlash, p.wstring().c_str(), "added.cal", true));
         },
         [](Session&, const fs::path& at) { WritePattern(at, 600); }},
        {"PLAYBACK_OpenDiskFile", {}, "",
         [](Session&, const fs::path& p) {
             return static_cast<int>(PLAYBACK_OpenDiskFile(p.wstring().c_str(), 0, 100, 0.0, true, false));
         },
         [](Session&, const fs::path& at) { EXPECT_TRUE(oxv_test::WriteRecording(at, 64)); }},
        // The front end's CW table step reads its configuration and zips its tables.
        frontEndInput("config.txt"),
        frontEndInput("Config_C_Band_5.csv"),
        // A file that does not read gives status 0 and no handle.
        {"VNA_ReadCalibration", {}, "",
         [](Session&, const fs::path& p) {
             // Starts nonzero so that a 0 afterwards must have been written by the call. Status 0
             // with handle 0 maps to 1, a refusal; status 0 with any other handle maps to 0, data
             // taken.
             std::uint64_t handle = 99;
             const ReturnStatus status = VNA_ReadCalibration(&handle, p.c_str());
             return status != 0 ? static_cast<int>(status) : (handle == 0 ? 1 : 0);
         },
         [](Session&, const fs::path& at) {
             // a custom calibration of three points, by the library's own writer
             OXV_API::cVNACalibration cal = capi_test::ThreePointCustomCalibration();
             EXPECT_EQ(cal.writeFile(at.string()), 0);
         }},
    };
}

INSTANTIATE_TEST_SUITE_P(CFunctions, Read, ::testing::ValuesIn(CReaders()), ReaderName);

// Adds the text import of one vector class. `type` is passed in because the class name cannot be
// had from V in a form fit for a test name.
template <typename V>
void AddImports(std::vector<Reader>& out, const std::string& type) {
    out.push_back({type + "_Import", {}, "",
                   [](Session&, const fs::path& p) {
                       V v;
                       // returning at all (an empty vector, say) would take the hazard as data
                       const int status = Caught([&] { v.Import(p.c_str(), false); });
                       // A nonzero status is the refusal. With status 0 the size decides: elements
                       // mean good data, none gives -100, which fails a hazard case and the
                       // good-file case alike.
                       return status != 0 ? status : (v.GetSize() > 0 ? 0 : kTakenAsEmpty);
                   },
                   [](Session&, const fs::path& at) { Filled<V>().Dump(at.c_str(), false); }});
}

// The counterpart for Load, with Store as the writer of the good file; the result is judged as in
// AddImports.
template <typename V>
void AddLoad(std::vector<Reader>& out, const std::string& type) {
    out.push_back({type + "_Load", {}, "",
                   [](Session&, const fs::path& p) {
                       V v;
                       const int status = Caught([&] { v.Load(p.c_str()); });
                       return status != 0 ? status : (v.GetSize() > 0 ? 0 : kTakenAsEmpty);
                   },
                   [](Session&, const fs::path& at) { Filled<V>().Store(at.c_str()); }});
}

// These readers need no device, so every `setup` is empty and the session serves only for its work
// directory.
std::vector<Reader> DspReaders() {
    std::vector<Reader> r;
    AddImports<DSPL::VecReal32>(r, "VecReal32");
    AddImports<DSPL::VecReal64>(r, "VecReal64");
    AddImports<DSPL::VecCplx32>(r, "VecCplx32");
    AddImports<DSPL::VecCplx64>(r, "VecCplx64");
    AddImports<DSPL::VecInt16>(r, "VecInt16");
    AddImports<DSPL::VecInt32>(r, "VecInt32");
    AddImports<DSPL::VecUInt32>(r, "VecUInt32");
    // Shared by both column imports. A result with any elements passes; the values read are not
    // compared.
    const auto twoColumns = [](Session&, const fs::path& at) { oxv_test::WriteFileBytes(at, "1 2\n3 4\n5 6\n"); };
    r.push_back({"VecReal32_ImportColumn", {}, "",
                 [](Session&, const fs::path& p) {
                     DSPL::VecReal32 v;
                     const int status = Caught([&] { v.Import(p.c_str(), 2, 1); });
                     return status != 0 ? status : (v.GetSize() > 0 ? 0 : kTakenAsEmpty);
                 },
                 twoColumns});
    r.push_back({"VecReal64_ImportColumn", {}, "",
                 [](Session&, const fs::path& p) {
                     DSPL::VecReal64 v;
                     const int status = Caught([&] { v.Import(p.c_str(), 2, 1); });
                     return status != 0 ? status : (v.GetSize() > 0 ? 0 : kTakenAsEmpty);
                 },
                 twoColumns});
    AddLoad<DSPL::VecReal32>(r, "VecReal32");
    AddLoad<DSPL::VecReal64>(r, "VecReal64");
    AddLoad<DSPL::VecCplx32>(r, "VecCplx32");
    AddLoad<DSPL::VecCplx64>(r, "VecCplx64");
    // One stored vector serves both the range and the header load; it must hold at least the 4
    // elements that the range load asks for.
    const auto stored = [](Session&, const fs::path& at) { Filled<DSPL::VecCplx32>().Store(at.c_str()); };
    r.push_back({"VecCplx32_LoadRange", {}, "",
                 [](Session&, const fs::path& p) {
                     DSPL::VecCplx32 v;
                     const int status = Caught([&] { v.Load(p.c_str(), 0, 4); });
                     // Anything but exactly the 4 elements requested counts as not read, a short
                     // vector included.
                     return status != 0 ? status : (v.GetSize() == 4 ? 0 : kTakenAsEmpty);
                 },
                 stored});
    r.push_back({"VecCplx32_LoadHeader", {}, "",
                 [](Session&, const fs::path& p) {
                     DSPL::VecCplx32 v;
                     // Starts at -1 so that a load which returns without setting it fails the
                     // `length > 0` test and gives -100.
                     DSPL::Int32 length = -1;
                     DSPL::Real32 u1 = 0, u2 = 0, u3 = 0;
                     const int status = Caught([&] { v.Load(p.c_str(), length, u1, u2, u3); });
                     return status != 0 ? status : (length > 0 ? 0 : kTakenAsEmpty);
                 },
                 stored});
    r.push_back({"BitVector_Import", {}, "",
                 [](Session&, const fs::path& p) {
                     // No size check here: a quiet return gives 0, and a hazard case already fails
                     // on 0.
                     DSPL::BitVector bits(2, 2);
                     return Caught([&] { bits.Import(p.c_str(), 8, false); });
                 },
                 [](Session&, const fs::path& at) { oxv_test::WriteFileBytes(at, "0 1 0 1 1 1 0 0\n1 1 1 1 0 0 0 0\n"); }});
    // The constructor does the reading, so a refusal has to come out of constructing the object;
    // the reader is destroyed again at once.
    r.push_back({"KIQReader", {}, "", [](Session&, const fs::path& p) {
                     return Caught([&] { DSPL::KIQReader reader(p.c_str()); });
                 },
                 [](Session&, const fs::path& at) { oxv_test::WriteBytes(at, oxv_test::BuildKiq(oxv_test::SelfTestKiqSpec())); }});
    r.push_back({"IQTReader", {}, "", [](Session&, const fs::path& p) {
                     return Caught([&] { DSPL::IQTReader reader(p.c_str()); });
                 },
                 [](Session&, const fs::path& at) {
                     oxv_test::WriteBytes(at, oxv_test::BuildIqt(oxv_test::SelfTestIqtHeader(), 125, oxv_test::DefaultIqtPair));
                 }});
    return r;
}

INSTANTIATE_TEST_SUITE_P(DspClasses, Read, ::testing::ValuesIn(DspReaders()), ReaderName);


// The engineering override files a connection and a retune read when they are there: what is
// not a regular file under one of their names is not read (a FIFO would stop the connection).
std::vector<oxv_test::ChildCase> ConnectReadHazards() {
    // Static, so the case bodies can use it without capturing it and after this function has
    // returned.
    static const char* const kNames[] = {
        "wd_SystemGainOverride.csv", "wd_mfcBandAtten.csv",         "refOverrideTable.txt",
        "wd_lmx2594_vcoCal.csv",     "wd_LO1PfdTableOverride.txt",  "wd_lo_override.txt",
        "wd_if_override.txt",        "refParamOverrideTable.txt",
    };
    struct Unit {
        const char* name;
        oxv_emu::InstrumentDescription description;
    };
    const std::vector<Unit> units = {
        {"compact", oxv_emu::Compact("B700006")},
        {"larger", oxv_emu::Larger("C700006")},
        {"larger with front end", oxv_emu::LargerUnit(oxv_emu::LargerRange::Max13_6GHz, false, 9, "C700007")},
    };
    using Place = std::function<void(const fs::path&)>;
    // Links only for /dev/zero, since the library forms these names itself and is never handed a
    // path.
    const std::vector<std::pair<const char*, Place>> hazards = {
        {"FIFO", [](const fs::path& at) { EXPECT_TRUE(oxv_test::MakeFifo(at)); }},
        {"/dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
        {"directory", [](const fs::path& at) { fs::create_directories(at / "inside"); }},
    };
    std::vector<oxv_test::ChildCase> cases;
    for (const Unit& unit : units) {
        for (const auto& [what, place] : hazards) {
            // `place = place` makes a copy under a new name, because a lambda cannot capture a
            // structured binding directly before C++20. `unit` is copied too, as the vector is
            // gone when the body runs.
            cases.push_back({std::string(what) + " at every name, " + unit.name, [unit, place = place] {
                                 Session s;
                                 const fs::path engineering = s.temp.path() / "engineering";
                                 fs::create_directories(engineering);
                                 // The directory must be set and filled before Connect, which
                                 // already reads from it.
                                 DSPL::EngineeringDir::Set(engineering);
                                 for (const char* name : kNames) place(engineering / name);
                                 if (!s.Connect(unit.description)) return;
                                 // The retune is tried as well because some override files are
                                 // read then and not only on connecting.
                                 EXPECT_EQ(CONFIG_SetCenterFreq(2.4e9), 0);
                                 EXPECT_EQ(DEVICE_Run(), 0);
                                 EXPECT_EQ(DEVICE_Stop(), 0);
                             }});
        }
    }
    return cases;
}

// Unlike the Read tests, success is expected here: the hazards are to be passed over, and
// connecting, tuning, running and stopping must work as if they were absent.
TEST(ConnectReads, EngineeringFilesThatAreNotRegularFilesAreNotRead) {
    // Twice the usual limit, as each child goes through a whole connection, a retune, a run and a
    // stop.
    oxv_test::ExpectEachPassesInChild(ConnectReadHazards(), 2 * kCaseLimit, kParallelCases);
}

}  // namespace
