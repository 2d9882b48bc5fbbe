// What every file the library writes or reads through its exported functions and exported
// classes does when the path is not a plain file: one table of writers and one of readers,
// each hazard in a child process of its own with a time limit (a hang or an abort fails that
// case by name).
//
// Whole-file saves: a symbolic link at the target is replaced and the file it pointed to is
// untouched; a write that fails (a file-size limit) reports an error and leaves the old file
// byte for byte with no temporary beside it; a FIFO at the target is refused at once; a new
// file gets the mode the umask gives and a replaced one keeps its mode.
// Reads: a FIFO, /dev/zero and a directory are refused at once, never taken as empty data.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "OXV_API.h"
#include "../dspl/CaptureFixtures.h"
#include "device/DataManager.h"
#include "dspl/files/IQTReader.h"
#include "dspl/files/KIQReader.h"
#include "dspl/infra/BitVector.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Vector.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "emulator/Fixture.h"
#include "measurements/vna/VNACalibration.h"
#include "shared/FlashCacheManager.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/Strongbox.h"
#include "support/ChildCase.h"
#include "support/FileHazards.h"
#include "support/Recording.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Any call on a hazard must come back well inside this (a hang is caught by the child's limit).
constexpr auto kPrompt = 3s;
// Each case in its own child, killed after this; the cases of one test run side by side.
constexpr std::chrono::milliseconds kCaseLimit = 10s;
// At most this many children are handed to the harness to run together, so a case's time limit has
// to hold while three others compete for the machine.
constexpr std::size_t kParallelCases = 4;

// What a case needs inside its child: private directories and, when asked, a connected unit.
struct Session {
    // The members are already built when this body runs, so `work` names a path under the
    // temporary directory but does not exist yet. It is made here, which lets a case put its
    // links, FIFOs and files there straight away.
    Session() {
        fs::create_directories(work);
        // The cache root moves into the private directory before anything connects. Set later, a
        // connection could already have used the ordinary cache, and cases running side by side
        // would share it.
        OXV_API::FlashCacheManager::SetCacheRootOverride(temp.path() / "cache");
    }
    // A destructor's body runs before its members go, so the disconnect happens while the emulator
    // and the unit still exist. It also runs in cases that never connected, such as those of the
    // DSP containers, and its status is ignored.
    ~Session() { DEVICE_Disconnect(); }

    // Puts a unit on the emulated bus without opening it, for functions that are called with no
    // connection. It returns true so that a setup can end with it, as `plugged` does in the reader
    // table.
    bool Plug(oxv_emu::InstrumentDescription description) {
        usb = std::make_unique<oxv_emu::UsbEmulator>();
        unit = usb->Plug(std::move(description));
        return true;
    }
    bool Connect(oxv_emu::InstrumentDescription description) {
        Plug(std::move(description));
        // The index 0 names the unit just plugged in, the only one this session puts on its
        // emulator. Calling Plug again makes a new emulator in place of the old.
        const ReturnStatus status = DEVICE_Connect(0);
        // An ASSERT cannot be used in a function that returns a value. The EXPECT records the
        // failure, and the false returned below makes the caller leave its case early; that case
        // still fails because of what was recorded here.
        EXPECT_EQ(status, 0) << "connect: " << DEVICE_GetErrorString(status);
        return status == 0;
    }
    bool ConnectCompact() { return Connect(oxv_emu::Compact("B700001")); }
    bool ConnectLarger() { return Connect(oxv_emu::Larger("C700001")); }

    // The compact series mounts no flash file system at connect: the larger series' layout is
    // installed on the connection, and one file of `flashFileBytes` bytes put in it.
    bool ConnectWithFlashFile() {
        // Works in three steps that depend on each other: connect, install flash storage on the
        // live USB controller, then mount it and add a file. The two retrieve writers ask for that
        // file as "kept.cal", so the name here and the name there must stay the same.
        auto description = oxv_emu::Compact("B700002");
        description.options.frontEnd = true;
        if (!Connect(description)) return false;
        OXV_API::cDataManager* dm = OXV_API::cDataManager::use();
        OXV_API::cUSBController* c = dm->getUSBController();
        // Each file system is built on the raw pointer of its device, and the strongbox on a
        // reference to the system device, so the devices come first. Moving the unique_ptrs below
        // does not move the objects they own, so those pointers and references stay valid after
        // the handover.
        auto system = std::make_unique<OXV_API::FlashDevice>(OXV_API::SystemFlash, c, 4, false);
        auto systemFs = std::make_unique<OXV_API::FlashFileSystem>(system.get(), 1600, 960);
        auto mfc = std::make_unique<OXV_API::FlashDevice>(OXV_API::MFCFlash, c, 2, false);
        auto mfcFs = std::make_unique<OXV_API::FlashFileSystem>(mfc.get(), 576, 1472);
        auto strongbox = std::make_unique<OXV_API::Strongbox>(*c, *system, 4);
        // All five objects go over in one call. The local pointers are empty afterwards and must
        // not be used below this line; the flash is reached through the exported functions from
        // here on.
        dm->InstallFlashStorage(std::move(system), std::move(systemFs), std::move(mfc), std::move(mfcFs),
                                std::move(strongbox));
        // Mounting has to come before AddFlashFile. A failure is recorded but does not end the
        // setup; the status of adding the file decides what is returned.
        EXPECT_EQ(MountFlash(SystemFlash, true), 0);
        const fs::path source = temp.path() / "source.cal";
        // Fills 3000 bytes with i * 7 + 1 cut to a byte: 1, 8, 15 and so on, with byte 37 wrapping
        // from 260 to 4. As 7 is odd the pattern runs through all 256 values before it repeats, so
        // the content is neither blank nor plain text.
        std::string bytes(3000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        oxv_test::WriteFileBytes(source, bytes);
        const ReturnStatus added = AddFlashFile(SystemFlash, source.wstring().c_str(), "kept.cal", true);
        EXPECT_EQ(added, 0) << "a flash file to retrieve";
        return added == 0;
    }

    oxv_test::TempDir temp;
    // Initialised from `temp`, so it must stay declared after it: members are built in the order
    // they are declared. The same order makes `temp` the last to be destroyed, after the emulator
    // and the unit.
    fs::path work = temp.path() / "work";
    std::unique_ptr<oxv_emu::UsbEmulator> usb;
    // Null until Plug has run. ConnectStreaming uses it to adjust the emulated unit after the
    // connection is made.
    std::shared_ptr<oxv_emu::Instrument> unit;
    // Carries the calibration made in a writer's setup over to its save, which may run twice in
    // one case. Zero stands for none, and that setup reports failure when it is still zero.
    std::uint64_t vnaHandle = 0;
};

// The status of a call into the DSP library: 0, or the code of what it threw.
int Caught(const std::function<void()>& call) {
    // The DSP classes report failure by throwing while the C functions return a status. Turning an
    // exception into a number lets both kinds share the same tables and the same checks against 0.
    try {
        call();
        return 0;
    } catch (const DSPL::DSPLException& e) {
        // An exception whose code is 0 becomes -1. Passed on as it is, it would read as success
        // and a refused file would count as accepted.
        return static_cast<int>(e.GetErrorCode()) != 0 ? static_cast<int>(e.GetErrorCode()) : -1;
    } catch (...) {
        // Anything that is not a DSPLException gives -2. It still counts as a failure, and the
        // value tells it apart from an exception without a code when a test prints the status.
        return -2;
    }
}

// Lists one level only, by name, so a link or a FIFO appears like a plain file and the contents of
// a subdirectory do not. The set removes the directory's own order, which makes two listings
// comparable with ==.
std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Uses lstat, so a link would show its own mode and not that of the file it names. The mask drops
// the file type: 0100640 for a regular file becomes 0640. A path that cannot be examined gives 0,
// which matches none of the modes expected here.
unsigned Mode(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// ---- whole-file saves ----

struct Writer {
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // only letters, digits and underscores, as GoogleTest requires.
    std::string name;
    // Runs first in the child, before the inputs are written. Empty means nothing is needed. A
    // setup that returns false must have recorded a failure itself, because the case then simply
    // returns and would otherwise pass.
    std::function<bool(Session&)> setup;
    // The name of the file the writer makes in the directory it is given.
    std::string fileName;
    // Saves into `dir` (the file `dir / fileName`); the status, 0 when it reports success.
    std::function<int(Session&, const fs::path& dir, const fs::path& file)> save;
    // A few writers report nothing: their failure shows only in the files.
    bool reportsFailure = true;
    // For writers that read their inputs from the directory they save into: puts them there.
    std::function<void(const fs::path& dir)> inputs = {};
};

std::string WriterName(const ::testing::TestParamInfo<Writer>& info) { return info.param.name; }
// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failure would
// show the raw bytes of the struct, since std::function members cannot be printed.
void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

// Plays two parts: after a failed write the target must still equal it, and after a successful
// second save the target must differ from it. It holds no zero byte, so comparing it with a
// std::string covers all of it.
constexpr const char* kOld = "the good file of yesterday: must survive byte for byte\n";
constexpr const char* kVictim = "a file a link points to: never written\n";

// Saves into a fresh directory; the size of what it wrote (0 when it failed).
std::uintmax_t ReferenceSave(const Writer& w, Session& s) {
    // A directory beside `work` keeps this trial save out of the listings that are checked later.
    // Its size sets the limit for the failing save, so it must run before any limit is in force.
    const fs::path dir = s.temp.path() / "reference";
    fs::create_directories(dir);
    // A writer that reads from the directory it saves into needs its inputs here too, in addition
    // to those already put in `work`.
    if (w.inputs) w.inputs(dir);
    const int status = w.save(s, dir, dir / w.fileName);
    EXPECT_EQ(status, 0) << "a plain save";
    std::error_code ec;
    // The error_code form does not throw when the file is missing. On error it returns the largest
    // value of the type, which would pass the caller's size check, so the return below turns it
    // into 0.
    const std::uintmax_t size = fs::file_size(dir / w.fileName, ec);
    EXPECT_FALSE(ec) << "a plain save makes the file";
    return ec ? 0 : size;
}

// Nothing is run here. Each entry is a closure that keeps its own copy of the writer, so it can
// still be called after the reference passed in is gone.
std::vector<oxv_test::ChildCase> SaveHazards(const Writer& w) {
    // Wraps a body so that the Session is built when the closure runs, inside the child, and is
    // destroyed there too. The emulator, the connection and the directories therefore belong to
    // one case alone.
    const auto withSetup = [w](std::function<void(Session&)> body) {
        return [w, body] {
            Session s;
            // Leaving early is enough: the setups record their own failures, so the case does not
            // pass for having skipped its body.
            if (w.setup && !w.setup(s)) return;
            if (w.inputs) w.inputs(s.work);
            body(s);
        };
    };
    const auto target = [w](Session& s) { return s.work / w.fileName; };
    // What the directory holds after a save: its inputs and the target, nothing else.
    const auto saved = [w](Session& s) {
        // Asks the writer's own `inputs` for the names it makes, in a scratch directory, instead
        // of repeating them here. For the front-end writer that gives the configuration, 50 tables
        // and the target "FE42.zip", 52 names in all.
        std::set<std::string> names = {w.fileName};
        if (w.inputs) {
            const fs::path dir = s.temp.path() / "inputs";
            fs::create_directories(dir);
            w.inputs(dir);
            for (const std::string& name : Entries(dir)) names.insert(name);
        }
        return names;
    };
    return {
        {"link at the target", withSetup([=](Session& s) {
             // Kept outside `work`, so the listing at the end sees only the link's name, and a
             // write through the link would show as a change in this file.
             const fs::path victim = s.temp.path() / "victim.txt";
             oxv_test::WriteFileBytes(victim, kVictim);
             fs::create_symlink(victim, target(s));
             EXPECT_EQ(w.save(s, s.work, target(s)), 0);
             // Must be asked separately from the next check, because is_regular_file follows
             // links: a link left in place and pointing to the victim would satisfy that one.
             EXPECT_FALSE(fs::is_symlink(target(s))) << "the link is replaced";
             EXPECT_TRUE(fs::is_regular_file(target(s)));
             EXPECT_GT(fs::file_size(target(s)), 0u);
             EXPECT_EQ(oxv_test::ReadFileBytes(victim), kVictim) << "the file the link named is untouched";
             EXPECT_EQ(Entries(s.work), saved(s)) << "nothing else left beside it";
         })},
        {"failed write", withSetup([=](Session& s) {
             // The normal size has to be known before a limit can cut the save short. This save
             // goes to the reference directory and leaves the target alone.
             const std::uintmax_t size = ReferenceSave(w, s);
             ASSERT_GE(size, 2u) << "the save must write enough for a limit to cut it";
             // Written before the limit is set, as this text could itself be longer than the limit
             // allows.
             oxv_test::WriteFileBytes(target(s), kOld);
             int status = 0;
             {
                 // Half the normal size lets the save begin and then fail: a file of 4096 bytes
                 // gets a limit of 2048. A size of 1 would give a limit of 0, which is why at
                 // least 2 is asked for above. The braces confine the limit to the one save, so
                 // the checks that follow run without it.
                 oxv_test::FileSizeLimit limit(size / 2);
                 ASSERT_TRUE(limit.Active());
                 status = w.save(s, s.work, target(s));
             }
             // For a writer marked as silent the status is left out, and the case rests on the two
             // checks below: the old content and the listing.
             if (w.reportsFailure) {
                 EXPECT_NE(status, 0) << "a save that could not be written is an error";
             }
             EXPECT_EQ(oxv_test::ReadFileBytes(target(s)), kOld) << "the old file stays whole";
             EXPECT_EQ(Entries(s.work), saved(s)) << "no temporary left behind";
         })},
        {"FIFO at the target", withSetup([=](Session& s) {
             // Nobody reads from this FIFO. An ordinary open for writing waits until a reader
             // appears, so a save that opens the target without checking it would hang until the
             // child is killed.
             ASSERT_TRUE(oxv_test::MakeFifo(target(s)));
             const auto start = Clock::now();
             const int status = w.save(s, s.work, target(s));
             // The 3 seconds here are stricter than the 10 of the child's limit: a call that
             // returns after a long wait fails on this line, and one that never returns fails by
             // the limit.
             EXPECT_LT(Clock::now() - start, kPrompt);
             if (w.reportsFailure) {
                 EXPECT_NE(status, 0) << "a FIFO is not a file to save into";
             }
             // The type is taken from the name itself without following a link, so neither a
             // regular file nor a link put in its place would pass.
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target(s)))) << "the FIFO is left alone";
             EXPECT_EQ(Entries(s.work), saved(s)) << "no temporary left behind";
         })},
        {"umask 077", withSetup([=](Session& s) {
             ::umask(077);
             // The umask belongs to the whole process, so changing it is confined to this child.
             // Nothing exists at the target yet, and a file created with 0666 comes out as 0666 &
             // ~077 = 0600.
             ASSERT_EQ(w.save(s, s.work, target(s)), 0);
             EXPECT_EQ(Mode(target(s)), 0600u) << "a new file is private under umask 077";
             oxv_test::WriteFileBytes(target(s), kOld);
             // chmod is not subject to the umask, so the file really gets 0640. That differs from
             // the 0600 of a newly created file, so the last check can tell a kept mode from a
             // fresh one.
             ASSERT_EQ(::chmod(target(s).c_str(), 0640), 0);
             ASSERT_EQ(w.save(s, s.work, target(s)), 0);
             // Without this the mode check would also pass for a save that did nothing, since the
             // old file has 0640 already.
             EXPECT_NE(oxv_test::ReadFileBytes(target(s)), kOld) << "saved again";
             EXPECT_EQ(Mode(target(s)), 0640u) << "a replaced file keeps its mode";
         })},
    };
}

class WholeFileSave : public ::testing::TestWithParam<Writer> {};

TEST_P(WholeFileSave, LinkFailedWriteFifoAndUmask) {
    // One test per table entry, with its hazards as separate children. A hang in one is killed
    // after the limit and does not keep the others from running.
    oxv_test::ExpectEachPassesInChild(SaveHazards(GetParam()), kCaseLimit, kParallelCases);
}

// The exported C functions that save a file whole.
// The inputs of the front end's CW table step: its configuration naming the front end's
// serial, and a gain table for every letter and band a front end can have.
void WriteFrontEndTables(const fs::path& dir) {
    // The serial in this line decides the archive's name: the writer table expects "FE42.zip", so
    // the two must be changed together.
    oxv_test::WriteFileBytes(dir / "config.txt", "MFC serial number=FE42\n");
    for (const char letter : std::string("ABCDE")) {
        for (int band = 1; band <= 10; ++band) {
            std::string table = "frequency,gain\n";
            // Writes 40 rows with frequencies from 1e9 to 4.9e9 in steps of 1e8 and a gain of k *
            // 0.37 + band. Band 1 starts with "1000000000.000000,1.000000" and ends at a gain of
            // 15.43. Adding the band number makes the ten tables of one letter differ.
            for (int k = 0; k < 40; ++k) table += std::to_string(1e9 + 1e8 * k) + "," + std::to_string(k * 0.37 + band) + "\n";
            // The names run from "Config_A_Band_1.csv" to "Config_E_Band_10.csv". The reader table
            // picks one of them by its full name, so a change of this pattern has to be made there
            // as well.
            oxv_test::WriteFileBytes(dir / ("Config_" + std::string(1, letter) + "_Band_" + std::to_string(band) + ".csv"), table);
        }
    }
}

bool ConnectFrontEndUnit(Session& s) {
    return s.Connect(oxv_emu::LargerUnit(oxv_emu::LargerRange::Max13_6GHz, false, 8, "C700005"));
}

// GoogleTest asks for this table while it registers the tests, before any of them runs. The
// entries therefore hold only names and lambdas; connecting and saving wait until a child calls
// them.
std::vector<Writer> CWriters() {
    return {
        {"RetrieveFlashFile", [](Session& s) { return s.ConnectWithFlashFile(); }, "retrieved.cal",
         [](Session&, const fs::path&, const fs::path& file) {
             // The path is passed as wide characters. The temporary string behind c_str() lives
             // until the end of the full expression, so it is valid for the whole call.
             return static_cast<int>(RetrieveFlashFile(SystemFlash, file.wstring().c_str(), "kept.cal"));
         }},
        {"RetrieveFactoryCalFlashFile", [](Session& s) { return s.ConnectWithFlashFile(); }, "retrieved.cal",
         [](Session&, const fs::path&, const fs::path& file) {
             return static_cast<int>(RetrieveFactoryCalFlashFile(file.wstring().c_str(), "kept.cal"));
         }},
        {"CopyCalProductInfoDataFromFlashToFile", [](Session& s) { return s.ConnectCompact(); }, "block0.bin",
         [](Session&, const fs::path&, const fs::path& file) {
             return static_cast<int>(CopyCalProductInfoDataFromFlashToFile(0, file.c_str()));
         }},
        {"VNA_WriteCalibration",
         [](Session& s) {
             // Needs simulation mode instead of an emulated unit. The handle goes into the session
             // because the save lambda captures nothing and finds it there.
             EXPECT_EQ(SetSimMode(), 0);
             EXPECT_EQ(VNA_CreateCalibration(&s.vnaHandle), 0);
             return s.vnaHandle != 0;
         },
         "one-port.cal",
         [](Session& s, const fs::path&, const fs::path& file) {
             return static_cast<int>(VNA_WriteCalibration(s.vnaHandle, file.c_str()));
         }},
        {"CAL_LO1RefFreq_Export", [](Session& s) { return s.ConnectLarger(); }, "lo1ref.csv",
         [](Session&, const fs::path&, const fs::path& file) {
             // The function takes a writable char pointer, so it gets a local copy. Passing the
             // constant string of the path would not compile.
             std::string path = file.string();
             return static_cast<int>(CAL_LO1RefFreq_Export(path.data()));
         }},
        // The front end's CW gain tables, zipped beside them as "<front-end serial>.zip", then
        // put in the front end's flash.
        {"CAL_GP_MFC_CSOWriteCalData",
         ConnectFrontEndUnit, "FE42.zip",
         [](Session&, const fs::path& dir, const fs::path&) {
             // The writer is given the directory with its final slash and chooses the file name
             // from the configuration it reads there. The `file` argument is therefore unused, and
             // `fileName` in this entry only tells the checks what to expect.
             return static_cast<int>(CAL_GP_MFC_CSOWriteCalData((dir.string() + "/").c_str()));
         },
         true,
         WriteFrontEndTables},
        // Saving the limits reports nothing; its failures show in the files alone.
        {"EST_SaveTestLimits", [](Session& s) { return s.ConnectLarger(); }, "EST_Limits.csv",
         [](Session&, const fs::path& dir, const fs::path&) {
             // Sets one limit before each save. This writer's status is not relied on to show a
             // failure, yet it must still be 0 in the link and umask cases, where the save
             // succeeds.
             EXPECT_EQ(EST_SetTestLimit(0, 0, 12.5), 0);
             return static_cast<int>(EST_SaveTestLimits(dir.c_str()));
         },
         false},
    };
}

// A full test name reads CFunctions/WholeFileSave.LinkFailedWriteFifoAndUmask/RetrieveFlashFile.
// The prefix keeps these apart from the DSP classes, which use the same fixture.
INSTANTIATE_TEST_SUITE_P(CFunctions, WholeFileSave, ::testing::ValuesIn(CWriters()), WriterName);

// The exported DSP containers' text dumps and vector files.
template <typename V>
V Filled() {
    // Sixty-four elements make a non-empty vector, which the readers rely on: they take a file as
    // read only when elements come back.
    V v(64);
    for (DSPL::Int32 i = 0; i < v.GetSize(); ++i) {
        // The branch is chosen at compile time because a complex element takes a pair in braces
        // and a plain one does not. Element 2 is (1, -0.5) for complex types, -4.5 for real ones
        // and 7 for integers. The largest integer is 3 * 63 + 1 = 190, which fits every integer
        // type used here.
        if constexpr (std::is_same_v<V, DSPL::VecCplx32>) v[i] = {0.5f * i, -0.25f * i};
        else if constexpr (std::is_same_v<V, DSPL::VecCplx64>) v[i] = {0.5 * i, -0.25 * i};
        else if constexpr (std::is_same_v<V, DSPL::VecReal32> || std::is_same_v<V, DSPL::VecReal64>) v[i] = 1.25 * i - 7;
        else v[i] = static_cast<typename std::remove_reference_t<decltype(v[0])>>(3 * i + 1);
    }
    return v;
}

// Needs no instrument, so the setup stays empty. `type` only builds the test's name and is not
// checked against V, so the two must be kept in step where this is called.
template <typename V>
void AddDump(std::vector<Writer>& out, const std::string& type) {
    out.push_back({type + "_Dump", {}, "dump.txt", [](Session&, const fs::path&, const fs::path& file) {
                       // The vector is filled inside the guarded call, so an exception from
                       // building it also becomes a status. The false passed here goes with the
                       // false that AddImports passes when it reads such a dump back.
                       return Caught([&] { Filled<V>().Dump(file.c_str(), false); });
                   }});
}

// Adds two writers for one type. Files made by Store also serve as the good input of the Load
// readers further down.
template <typename V>
void AddStore(std::vector<Writer>& out, const std::string& type) {
    out.push_back({type + "_Store", {}, "vector.bin", [](Session&, const fs::path&, const fs::path& file) {
                       return Caught([&] { Filled<V>().Store(file.c_str()); });
                   }});
    out.push_back({type + "_StoreNoHeader", {}, "vector.raw", [](Session&, const fs::path&, const fs::path& file) {
                       return Caught([&] { Filled<V>().StoreNoHeader(file.c_str()); });
                   }});
}

std::vector<Writer> DspWriters() {
    std::vector<Writer> w;
    AddDump<DSPL::VecReal32>(w, "VecReal32");
    AddDump<DSPL::VecReal64>(w, "VecReal64");
    AddDump<DSPL::VecCplx32>(w, "VecCplx32");
    AddDump<DSPL::VecCplx64>(w, "VecCplx64");
    AddDump<DSPL::VecInt16>(w, "VecInt16");
    AddDump<DSPL::VecInt32>(w, "VecInt32");
    AddDump<DSPL::VecUInt32>(w, "VecUInt32");
    AddStore<DSPL::VecReal32>(w, "VecReal32");
    AddStore<DSPL::VecReal64>(w, "VecReal64");
    AddStore<DSPL::VecCplx32>(w, "VecCplx32");
    AddStore<DSPL::VecCplx64>(w, "VecCplx64");
    // This overload of Store takes three more values, so it gets an entry of its own beside the
    // plain one that AddStore adds.
    w.push_back({"VecCplx32_StoreWithUserValues", {}, "vector.bin", [](Session&, const fs::path&, const fs::path& file) {
                     return Caught([&] { Filled<DSPL::VecCplx32>().Store(file.c_str(), 1.f, 2.f, 3.f); });
                 }});
    w.push_back({"BitVector_Dump", {}, "bits.txt", [](Session&, const fs::path&, const fs::path& file) {
                     return Caught([&] {
                         DSPL::BitVector bits(16, 8);
                         for (DSPL::Int32 r = 0; r < 16; ++r) {
                             // Column c shows bit c % 4 of the row number, so the second four
                             // columns repeat the first. Row 5, binary 0101, gives 1 0 1 0 1 0 1
                             // 0.
                             for (DSPL::Int32 c = 0; c < 8; ++c) bits[r][c] = static_cast<DSPL::Bit>((r >> (c % 4)) & 1);
                         }
                         bits.Dump(file.c_str(), true, false);
                     });
                 }});
    return w;
}

INSTANTIATE_TEST_SUITE_P(DspClasses, WholeFileSave, ::testing::ValuesIn(DspWriters()), WriterName);

// The calibration archive is made under the first free name "<model>_<serial>_<n>.zip": a
// link or a FIFO holding a name is passed over, not written through.
std::vector<oxv_test::ChildCase> ArchiveHazards() {
    const auto withUnit = [](std::function<void(Session&)> body) {
        return [body] {
            Session s;
            if (!s.ConnectLarger()) return;
            // The closure returns void, so an ASSERT can be used. A failed mount ends the case
            // here, before the body tries to archive.
            ASSERT_EQ(MountFlash(SystemFlash, true), 0);
            body(s);
        };
    };
    // Archives into `dir`; the status and the archive's path.
    const auto archive = [](const fs::path& dir, fs::path* made) {
        std::string name = dir.string();
        // Zero-filled, so it reads as an empty string when a failed call writes nothing into it.
        // The size passed along is that of the whole array.
        char path[4096] = {};
        const ReturnStatus status = CAL_ArchiveFiles(name.data(), path, sizeof path);
        if (made != nullptr) *made = path;
        return status;
    };
    // The name a first archive gets in an empty directory.
    const auto firstName = [archive](Session& s) {
        // Call this once per session. The directory then holds the first archive, and a second
        // call would be given the next number.
        const fs::path dir = s.temp.path() / "reference";
        fs::create_directories(dir);
        fs::path made;
        EXPECT_EQ(archive(dir, &made), 0);
        return made.filename().string();
    };
    return {
        {"link and FIFO at the first names", withUnit([=](Session& s) {
             const std::string first = firstName(s);
             // The last six characters are the number and the extension. Cutting them off leaves
             // the stem, so "M_S_0.zip" leads to "M_S_1.zip". The assertion guards this step: with
             // another ending the names blocked below would not be the ones tried first.
             ASSERT_EQ(first.substr(first.size() - 6), "_0.zip");
             const std::string second = first.substr(0, first.size() - 6) + "_1.zip";
             const fs::path victim = s.temp.path() / "victim.zip";
             oxv_test::WriteFileBytes(victim, kVictim);
             fs::create_symlink(victim, s.work / first);
             ASSERT_TRUE(oxv_test::MakeFifo(s.work / second));
             fs::path made;
             const auto start = Clock::now();
             // Success is expected here, unlike with a FIFO at a fixed target: the archive may
             // choose another name. The link is not replaced either; both names count as taken.
             EXPECT_EQ(archive(s.work, &made), 0);
             EXPECT_LT(Clock::now() - start, kPrompt);
             EXPECT_EQ(made.parent_path(), s.work);
             EXPECT_NE(made.filename(), first);
             EXPECT_NE(made.filename(), second);
             // Looks at the name itself, so a link that leads to a regular file would not pass for
             // a new archive.
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made)));
             EXPECT_EQ(oxv_test::ReadFileBytes(victim), kVictim) << "the file the link named is untouched";
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(s.work / second)));
         })},
        {"failed write", withUnit([=](Session& s) {
             // firstName runs first, as part of the argument, and makes the archive whose size is
             // then read.
             const std::uintmax_t size = fs::file_size(s.temp.path() / "reference" / firstName(s));
             ASSERT_GE(size, 2u);
             // An unrelated file in the same directory. The listing must afterwards hold exactly
             // this name, which shows both that nothing partial stays and that the clean-up did
             // not take a neighbour with it.
             oxv_test::WriteFileBytes(s.work / "kept.txt", kOld);
             ReturnStatus status = 0;
             {
                 oxv_test::FileSizeLimit limit(size / 2);
                 ASSERT_TRUE(limit.Active());
                 // No path is asked for, since there should be no archive to look at.
                 status = archive(s.work, nullptr);
             }
             EXPECT_NE(status, 0) << "an archive that could not be written is an error";
             EXPECT_EQ(Entries(s.work), std::set<std::string>{"kept.txt"}) << "no partial archive or temporary left";
         })},
        {"umask 077", withUnit([=](Session& s) {
             ::umask(077);
             fs::path made;
             // Only a new file is tested, because an archive takes a free name and so has no older
             // file whose mode it could keep.
             ASSERT_EQ(archive(s.work, &made), 0);
             EXPECT_EQ(Mode(made), 0600u) << "a new archive is private under umask 077";
         })},
    };
}

TEST(CalibrationArchive, LinkFifoFailedWriteAndUmask) {
    // Each case gets 20 seconds instead of 10. Two of the three make two archives, after
    // connecting and mounting the flash.
    oxv_test::ExpectEachPassesInChild(ArchiveHazards(), 2 * kCaseLimit, kParallelCases);
}

// ---- reads ----

struct Reader {
    std::string name;
    // Runs before anything is placed at the path, so it may prepare the work directory, as the
    // front-end readers do. As with the writers, returning false must come with a recorded
    // failure.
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
void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

// Puts one control in front of three hazards. If a reader refused everything, for lack of a
// connection for example, the hazards alone would pass; the control then fails and shows it.
std::vector<oxv_test::ChildCase> ReadHazards(const Reader& r) {
    // The path the reader is given for a hazard placed at `name` in the work directory.
    const auto run = [r](const std::string& what, std::function<fs::path(Session&, const fs::path&)> place) {
        return oxv_test::ChildCase{what, [r, what, place] {
                                       Session s;
                                       if (r.setup && !r.setup(s)) return;
                                       // `at` is where the hazard goes, `given` is what the
                                       // placing function answers, and `path` is what the reader
                                       // gets. They part in two situations: /dev/zero can be
                                       // passed directly, and a reader with a fixed name is given
                                       // the directory and finds the hazard itself.
                                       const fs::path at = s.work / (r.fixedName.empty() ? "input" : r.fixedName);
                                       const fs::path given = place(s, at);
                                       const fs::path path = r.fixedName.empty() ? given : s.work;
                                       // Taken after the setup and the placing, so connecting does
                                       // not count towards the 3 seconds.
                                       const auto start = Clock::now();
                                       const int status = r.read(s, path);
                                       EXPECT_LT(Clock::now() - start, kPrompt) << what << " refused at once";
                                       EXPECT_NE(status, 0) << what << " is not data";
                                   }};
    };
    std::vector<oxv_test::ChildCase> cases;
    if (r.makeGood) {
        cases.push_back({"a good file", [r] {
                             Session s;
                             if (r.setup && !r.setup(s)) return;
                             const fs::path at = s.work / (r.fixedName.empty() ? "input" : r.fixedName);
                             r.makeGood(s, at);
                             // Calls the reader in the same way as the hazards do, with the
                             // directory for fixed names and the file otherwise, so only the
                             // content differs.
                             EXPECT_EQ(r.read(s, r.fixedName.empty() ? at : s.work), 0) << "a good file is read";
                         }});
    }
    for (auto& c : std::vector<oxv_test::ChildCase>{
        run("FIFO", [](Session&, const fs::path& at) {
            // With no writer at the other end, an ordinary open for reading waits without end.
            EXPECT_TRUE(oxv_test::MakeFifo(at));
            return at;
        }),
        run("/dev/zero", [r](Session&, const fs::path& at) {
            // /dev/zero never reports an end of file, so a reader that reads until the end would
            // go on collecting zeros until it is killed or out of memory.
            if (r.fixedName.empty()) return fs::path("/dev/zero");
            fs::create_symlink("/dev/zero", at);  // the name the reader opens, read through a link
            return at;
        }),
        run("directory", [](Session&, const fs::path& at) {
            // Makes the directory with an entry in it. A directory can be opened for reading on
            // POSIX systems and fails only when it is read, so a reader that ignores that error
            // would take it for an empty file.
            fs::create_directories(at / "inside");
            return at;
        }),
    }) {
        cases.push_back(std::move(c));
    }
    return cases;
}

class Read : public ::testing::TestWithParam<Reader> {};

TEST_P(Read, FifoDevZeroAndDirectoryAreRefusedAtOnce) {
    oxv_test::ExpectEachPassesInChild(ReadHazards(GetParam()), kCaseLimit, kParallelCases);
}

// Any bytes (flash pages, images the programming functions copy as they are).
void WritePattern(const fs::path& at, std::size_t n) {
    // The same kind of pattern as for the flash file, here i * 13 + 5 cut to a byte: 5, 18, 31,
    // with byte 20 wrapping from 265 to 9.
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
    oxv_test::WriteFileBytes(at, bytes);
}

// A boot image: "CY", one section of 64 bytes at 0x40000000, the end marker with its entry,
// the checksum of the section's words.
void WriteBootImage(const fs::path& at) {
    // Built from a list of characters because the third one is zero: a string made from a literal
    // would end there.
    std::string out = {'C', 'Y', '\0', static_cast<char>(0xB0)};
    const auto put32 = [&](std::uint32_t v) {
        // Lowest byte first whatever the machine's own order, so 0x40000000 is written as 00 00 00
        // 40.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    // The section's length is counted in words, not bytes: 16 words of 4 bytes are the 64 bytes of
    // the section. It must agree with the loop below.
    put32(16);
    put32(0x40000000);
    std::uint32_t sum = 0;
    // Each word repeats its index in all four bytes, so word 3 is 0x03030303. The indices add up
    // to 120, or 0x78, and the sum is 0x78787878 without overflow.
    for (std::uint32_t k = 0; k < 16; ++k) {
        put32(k * 0x01010101u);
        sum += k * 0x01010101u;
    }
    // A length of zero ends the sections; the entry address and the checksum follow in that order.
    // The sum covers the 16 data words only, not lengths or addresses. The whole image is 88 bytes
    // long.
    put32(0);
    put32(0x40000000);
    put32(sum);
    oxv_test::WriteFileBytes(at, out);
}

std::vector<Reader> CReaders() {
    const auto compact = [](Session& s) { return s.ConnectCompact(); };
    const auto larger = [](Session& s) { return s.ConnectLarger(); };
    const auto largerWithFileSystem = [](Session& s) {
        if (!s.ConnectLarger()) return false;
        const ReturnStatus formatted = MountFlash(SystemFlash, true);
        EXPECT_EQ(formatted, 0) << "the main flash's file system";
        return formatted == 0;
    };
    // These functions are called with the unit on the bus but no DEVICE_Connect before them, so
    // this setup only plugs it in.
    const auto plugged = [](Session& s) { return s.Plug(oxv_emu::Compact("B700003")); };
    const auto frontEndInput = [](const std::string& name) {
        // Cuts the name at the dot, which a test name may not contain: "Config_C_Band_5.csv" gives
        // CAL_GP_MFC_CSOWriteCalData_Config_C_Band_5.
        return Reader{"CAL_GP_MFC_CSOWriteCalData_" + name.substr(0, name.find('.')),
                      [name](Session& s) {
                          WriteFrontEndTables(s.work);
                          // All the other inputs stay good, so a refusal points to this one file.
                          // Removing it also frees the name: a FIFO or a link could not be made
                          // where a file exists.
                          fs::remove(s.work / name);
                          return ConnectFrontEndUnit(s);
                      },
                      name,
                      [](Session&, const fs::path& dir) {
                          return static_cast<int>(CAL_GP_MFC_CSOWriteCalData((dir.string() + "/").c_str()));
                      },
                      [name](Session&, const fs::path& at) {
                          // Writes a full set in a subdirectory and copies out the one file that
                          // the setup removed. Writing the set straight into the work directory
                          // would work as well, but would no longer supply just the missing piece.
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
             std::string path = p.string();
             return static_cast<int>(CAL_LO1RefFreq_Import(path.data()));
         },
         [](Session&, const fs::path& at) {
             std::string path = at.string();
             // The good file comes from the library's own export, so the control also shows that
             // the import takes what the export writes.
             EXPECT_EQ(CAL_LO1RefFreq_Export(path.data()), 0);
         }},
        {"EST_LoadTestLimits", larger, "EST_Limits.csv",
         [](Session&, const fs::path& p) { return static_cast<int>(EST_LoadTestLimits(p.c_str())); },
         [](Session&, const fs::path& at) { EXPECT_EQ(EST_SaveTestLimits(at.parent_path().c_str()), 0); }},
        {"DownloadFW", [](Session& s) { return s.Plug(oxv_emu::BootDevice()); }, "",
         [](Session&, const fs::path& p) {
             // The function wants a buffer for its message. The text is dropped, and only the
             // status decides the case.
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
             // The good file is copied out of 0 and written to 12, so the control does not
             // overwrite what it was made from.
             return static_cast<int>(CopyCalProductInfoDataFromFileToFlash(12, p.c_str()));
         },
         [](Session&, const fs::path& at) { EXPECT_EQ(CopyCalProductInfoDataFromFlashToFile(0, at.c_str()), 0); }},
        {"AddFlashFile", [](Session& s) { return s.ConnectWithFlashFile(); }, "",
         [](Session&, const fs::path& p) {
             // Stored under another name than the "kept.cal" which the setup has already put in
             // the same flash.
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
             // Starts at a value that is not zero, so the function has to clear it for a bad file.
             // Status 0 with handle 0 is turned into 1, a refusal; status 0 with any other handle
             // counts as read, which includes a handle left at 99.
             std::uint64_t handle = 99;
             const ReturnStatus status = VNA_ReadCalibration(&handle, p.c_str());
             return status != 0 ? static_cast<int>(status) : (handle == 0 ? 1 : 0);
         },
         [](Session&, const fs::path& at) {
             // a custom calibration of three points, by the library's own writer
             OXV_API::cVNACalibration cal;
             cal.header.creationTime = 1700000000;
             cal.header.calibrationType = 1;
             cal.header.sourcePowerLevel = 1;
             // The count in the header, the list of frequencies (1e8, 2e8 and 3e8) and the 3 by 3
             // matrices are kept in agreement. Change one and the others have to follow.
             cal.header.customFrequencyCount = 3;
             cal.data.raw.frequencies.Resize(3);
             for (int i = 0; i < 3; ++i) cal.data.raw.frequencies[i] = 1e8 * (i + 1);
             cal.data.raw.real.Resize(3, 3);
             // The measured values are all zero. The file has to be readable, not a calibration
             // anyone could apply.
             cal.data.raw.real.SetZero();
             cal.data.raw.imaginary.Resize(3, 3);
             cal.data.raw.imaginary.SetZero();
             cal.data.raw.standardIds = {OXV_API::VNA1P_OPEN, OXV_API::VNA1P_SHORT, OXV_API::VNA1P_LOAD};
             EXPECT_EQ(cal.writeFile(at.string()), 0);
         }},
    };
}

INSTANTIATE_TEST_SUITE_P(CFunctions, Read, ::testing::ValuesIn(CReaders()), ReaderName);

template <typename V>
void AddImports(std::vector<Reader>& out, const std::string& type) {
    out.push_back({type + "_Import", {}, "",
                   [](Session&, const fs::path& p) {
                       V v;
                       // returning at all (an empty vector, say) would take the hazard as data
                       const int status = Caught([&] { v.Import(p.c_str(), false); });
                       // Gives the exception's code when there was one, 0 when elements arrived,
                       // and 1 when the call returned with an empty vector. The good file
                       // therefore needs at least one element to count as read.
                       return status != 0 ? status : (v.GetSize() > 0 ? 0 : 1);
                   },
                   [](Session&, const fs::path& at) { Filled<V>().Dump(at.c_str(), false); }});
}

// Takes the same four types as AddStore, whose format it reads. The two lists of calls should grow
// together.
template <typename V>
void AddLoad(std::vector<Reader>& out, const std::string& type) {
    out.push_back({type + "_Load", {}, "",
                   [](Session&, const fs::path& p) {
                       V v;
                       const int status = Caught([&] { v.Load(p.c_str()); });
                       return status != 0 ? status : (v.GetSize() > 0 ? 0 : 1);
                   },
                   [](Session&, const fs::path& at) { Filled<V>().Store(at.c_str()); }});
}

std::vector<Reader> DspReaders() {
    std::vector<Reader> r;
    AddImports<DSPL::VecReal32>(r, "VecReal32");
    AddImports<DSPL::VecReal64>(r, "VecReal64");
    AddImports<DSPL::VecCplx32>(r, "VecCplx32");
    AddImports<DSPL::VecCplx64>(r, "VecCplx64");
    AddImports<DSPL::VecInt16>(r, "VecInt16");
    AddImports<DSPL::VecInt32>(r, "VecInt32");
    AddImports<DSPL::VecUInt32>(r, "VecUInt32");
    // Three rows of two numbers, shared by both column readers, which pass 2 and 1 to Import and
    // need at least one element back.
    const auto twoColumns = [](Session&, const fs::path& at) { oxv_test::WriteFileBytes(at, "1 2\n3 4\n5 6\n"); };
    r.push_back({"VecReal32_ImportColumn", {}, "",
                 [](Session&, const fs::path& p) {
                     DSPL::VecReal32 v;
                     const int status = Caught([&] { v.Import(p.c_str(), 2, 1); });
                     return status != 0 ? status : (v.GetSize() > 0 ? 0 : 1);
                 },
                 twoColumns});
    r.push_back({"VecReal64_ImportColumn", {}, "",
                 [](Session&, const fs::path& p) {
                     DSPL::VecReal64 v;
                     const int status = Caught([&] { v.Import(p.c_str(), 2, 1); });
                     return status != 0 ? status : (v.GetSize() > 0 ? 0 : 1);
                 },
                 twoColumns});
    AddLoad<DSPL::VecReal32>(r, "VecReal32");
    AddLoad<DSPL::VecReal64>(r, "VecReal64");
    AddLoad<DSPL::VecCplx32>(r, "VecCplx32");
    AddLoad<DSPL::VecCplx64>(r, "VecCplx64");
    const auto stored = [](Session&, const fs::path& at) { Filled<DSPL::VecCplx32>().Store(at.c_str()); };
    r.push_back({"VecCplx32_LoadRange", {}, "",
                 [](Session&, const fs::path& p) {
                     DSPL::VecCplx32 v;
                     const int status = Caught([&] { v.Load(p.c_str(), 0, 4); });
                     // Asks for exactly the four elements requested. The stored vector has 64, so
                     // a call that ignored the range and loaded them all would give 1 and fail the
                     // control.
                     return status != 0 ? status : (v.GetSize() == 4 ? 0 : 1);
                 },
                 stored});
    r.push_back({"VecCplx32_LoadHeader", {}, "",
                 [](Session&, const fs::path& p) {
                     DSPL::VecCplx32 v;
                     // Starts below zero so that a call which returns without setting it is not
                     // mistaken for a header that was read. The length is what this overload is
                     // judged by, not the vector.
                     DSPL::Int32 length = -1;
                     DSPL::Real32 u1 = 0, u2 = 0, u3 = 0;
                     const int status = Caught([&] { v.Load(p.c_str(), length, u1, u2, u3); });
                     return status != 0 ? status : (length > 0 ? 0 : 1);
                 },
                 stored});
    r.push_back({"BitVector_Import", {}, "",
                 [](Session&, const fs::path& p) {
                     // Starts at 2 by 2 while the good file has two rows of eight, matching the 8
                     // passed to Import. Only an exception counts as refusal here; the bits
                     // themselves are not compared.
                     DSPL::BitVector bits(2, 2);
                     return Caught([&] { bits.Import(p.c_str(), 8, false); });
                 },
                 [](Session&, const fs::path& at) { oxv_test::WriteFileBytes(at, "0 1 0 1 1 1 0 0\n1 1 1 1 0 0 0 0\n"); }});
    r.push_back({"KIQReader", {}, "", [](Session&, const fs::path& p) {
                     // Constructing the object is the whole test: the constructor must throw for a
                     // hazard and return for a good file.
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
    // Static, so the closures below can use it without capturing it, and it still exists when they
    // run, after this function has returned.
    static const char* const kNames[] = {
        "wd_SystemGainOverride.csv", "wd_mfcBandAtten.csv",         "refOverrideTable.txt",
        "wd_lmx2594_vcoCal.csv",     "wd_LO1PfdTableOverride.txt",  "wd_lo_override.txt",
        "wd_if_override.txt",        "refParamOverrideTable.txt",
    };
    struct Unit {
        const char* name;
        oxv_emu::InstrumentDescription description;
    };
    // Three units with three hazards each make nine cases. The descriptions are copied into the
    // closures, because this list is gone when they run.
    const std::vector<Unit> units = {
        {"compact", oxv_emu::Compact("B700006")},
        {"larger", oxv_emu::Larger("C700006")},
        {"larger with front end", oxv_emu::LargerUnit(oxv_emu::LargerRange::Max13_6GHz, false, 9, "C700007")},
    };
    using Place = std::function<void(const fs::path&)>;
    const std::vector<std::pair<const char*, Place>> hazards = {
        {"FIFO", [](const fs::path& at) { EXPECT_TRUE(oxv_test::MakeFifo(at)); }},
        {"/dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
        {"directory", [](const fs::path& at) { fs::create_directories(at / "inside"); }},
    };
    std::vector<oxv_test::ChildCase> cases;
    for (const Unit& unit : units) {
        for (const auto& [what, place] : hazards) {
            // `place = place` makes a real copy under the same name: C++17 does not let a lambda
            // capture a structured binding directly.
            cases.push_back({std::string(what) + " at every name, " + unit.name, [unit, place = place] {
                                 Session s;
                                 const fs::path engineering = s.temp.path() / "engineering";
                                 fs::create_directories(engineering);
                                 DSPL::EngineeringDir::Set(engineering);
                                 // Fills all eight names at once, and before connecting, because
                                 // the connection is what looks for them. One case thus covers
                                 // them together; a failure names the hazard and the unit but not
                                 // the file.
                                 for (const char* name : kNames) place(engineering / name);
                                 // The connection has to succeed, in contrast to the reader table,
                                 // where a hazard must give an error: these files are optional and
                                 // are passed over.
                                 if (!s.Connect(unit.description)) return;
                                 // The retune makes the library look for the override files a
                                 // second time, while the hazards are still in place. Running and
                                 // stopping then shows that the unit is still usable.
                                 EXPECT_EQ(CONFIG_SetCenterFreq(2.4e9), 0);
                                 EXPECT_EQ(DEVICE_Run(), 0);
                                 EXPECT_EQ(DEVICE_Stop(), 0);
                             }});
        }
    }
    return cases;
}

TEST(ConnectReads, EngineeringFilesThatAreNotRegularFilesAreNotRead) {
    oxv_test::ExpectEachPassesInChild(ConnectReadHazards(), 2 * kCaseLimit, kParallelCases);
}

// ---- progressive writes: recordings ----

// A recording to the work directory; the names of the files it makes there.
struct Recorder {
    std::string name;
    // The order matters: the first name is the data file, whose size and content are checked after
    // a second recording. Hazards are tried at each name in turn, so a companion file that cannot
    // be opened must stop the recording as well.
    std::vector<std::string> fileNames;
    // Starts a recording of `ms` milliseconds; the first status that is not 0 (the file could
    // not be opened), or 0 once it runs.
    std::function<int(Session&, int ms)> start;
    // Waits for the recording's end and stops the stream; false when it did not end.
    std::function<bool(Session&)> finish;
    // For formats the test can read: whether the file is one whole recording of `samples`
    // samples (frames for IF), the count it holds otherwise.
    std::function<void(const fs::path& file, std::uint64_t expected)> check;
};

std::string RecorderName(const ::testing::TestParamInfo<Recorder>& info) { return info.param.name; }
void PrintTo(const Recorder& r, std::ostream* os) { *os << r.name; }

bool ConnectStreaming(Session& s) {
    auto description = oxv_emu::Compact("B700004");
    // At a quarter of real speed, 60 ms of signal take about 240 ms of clock time, far inside the
    // six seconds the finish functions wait.
    description.pacing = oxv_emu::Pacing::RealTime;
    description.pacingSpeed = 0.25;  // room for a loaded machine
    description.scene.tones.push_back({1e6, 0.1, 0.0});
    description.scene.noiseRms = 1e-4;
    if (!s.Connect(description)) return false;
    s.unit->SetFifoFrames(1024);
    return true;
}

int StartIF(Session& s, IFSOUTDEST destination, int ms) {
    // The calls inside the braces are all made, from left to right, before the loop body first
    // runs. A setting that fails is recorded but does not keep the later ones from being made.
    for (const ReturnStatus status :
         {IFSTREAM_SetOutputConfiguration(destination), IFSTREAM_SetDiskFilePath(s.work.c_str()),
          IFSTREAM_SetDiskFilenameBase("if"), IFSTREAM_SetDiskFilenameSuffix(-2), IFSTREAM_SetDiskFileLength(ms),
          IFSTREAM_SetDiskFileCount(1)}) {
        EXPECT_EQ(status, 0) << "IF recording settings";
    }
    // The target may be refused here or when the device starts, so both statuses are passed on.
    // With the suffix set to -2 the file is plainly "if" and its extension, without a number, so
    // each recording meets the same name.
    const ReturnStatus enabled = IFSTREAM_SetEnable(true);
    if (enabled != 0) return enabled;
    return DEVICE_Run();
}

bool FinishIF(Session&) {
    // Starts as true so that a query which fails, or has not been made yet, cannot look like the
    // end of the recording.
    bool active = true;
    const bool ended =
        oxv_test::WaitUntil([&] { return IFSTREAM_GetActiveStatus(&active) == 0 && !active; }, std::chrono::seconds(6));
    // Stops and disables even after a timeout, so a second recording in the same session begins
    // from a stopped stream.
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IFSTREAM_SetEnable(false), 0);
    return ended;
}

int StartIQ(Session& s, IQSOUTDEST destination, int ms) {
    // The IQ stream takes directory and base name as one path, while the IF stream has a separate
    // setting for each.
    const std::string base = (s.work / "iq").string();
    for (const ReturnStatus status :
         {IQSTREAM_SetAcqBandwidth(5e6), IQSTREAM_SetOutputConfiguration(destination, IQSODT_INT16),
          IQSTREAM_SetDiskFilenameBase(base.c_str()), IQSTREAM_SetDiskFilenameSuffix(-2),
          IQSTREAM_SetDiskFileLength(ms)}) {
        EXPECT_EQ(status, 0) << "IQ recording settings";
    }
    const ReturnStatus started = IQSTREAM_Start();
    if (started != 0) return started;
    return DEVICE_Run();
}

bool FinishIQ(Session&) {
    bool complete = false, writing = false;
    // Waits for `complete` alone. `writing` is there because the function fills two values, and it
    // is not looked at.
    const bool ended = oxv_test::WaitUntil(
        [&] { return IQSTREAM_GetDiskFileWriteStatus(&complete, &writing) == 0 && complete; }, std::chrono::seconds(6));
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IQSTREAM_Stop(), 0);
    return ended;
}

// The .zqf recording: whole frames after the header, as many as `expected` or a disk block more.
void CheckZqf(const fs::path& file, std::uint64_t expectedMs) {
    const oxv_test::RecordedFileCheck check = oxv_test::CheckFramedFile(file);
    EXPECT_TRUE(check.wholeFrames) << "a valid recording";
    EXPECT_TRUE(check.startMatches) << "the header names this recording's first frame";
    // The number of frames for the given milliseconds, rounded up by adding 8177 before dividing
    // by 8178. For 10 ms, 1,120,000 samples need 137 frames.
    const std::uint64_t frames = (expectedMs * 112'000u + 8177) / 8178;
    EXPECT_GE(check.frames, frames);
    // For 10 ms the bound is 2 * 137 + 64 = 338 frames. The first recording of 60 ms needs 822, so
    // frames left over from it would break the bound, while a little extra at the end is allowed.
    EXPECT_LT(check.frames, 2 * frames + 64) << "only the second recording";
}

// The .siq recording: its text header's sample count is what the file holds after the header.
void CheckSiq(const fs::path& file, std::uint64_t) {
    const std::string bytes = oxv_test::ReadFileBytes(file);
    const std::size_t at = bytes.find("NumberSamples:");
    ASSERT_NE(at, std::string::npos) << "a SIQ header";
    // Skips the 14 characters of the label. stoull passes over blanks in front of the number and
    // stops at the first character that is not a digit, so the rest of the header does no harm.
    const std::uint64_t samples = std::stoull(bytes.substr(at + 14));
    EXPECT_GT(samples, 0u);
    // A header of 1024 bytes and 4 bytes for each sample: 1000 samples make 5024 bytes. The tail
    // of a longer earlier recording would make the file bigger than its header says.
    EXPECT_EQ(bytes.size(), 1024u + 4u * samples) << "the header's samples and nothing after them";
}

std::vector<oxv_test::ChildCase> RecordingHazards(const Recorder& r) {
    const auto withStream = [r](std::function<void(Session&)> body) {
        return [body] {
            Session s;
            if (!ConnectStreaming(s)) return;
            body(s);
        };
    };
    std::vector<oxv_test::ChildCase> cases;
    // Three hazards for each file name, and one overwrite case after the loop. A format with two
    // files therefore gives seven cases.
    for (const std::string& name : r.fileNames) {
        const auto refused = [r, name](Session& s, const std::string& what) {
            const auto start = Clock::now();
            const int status = r.start(s, 20);
            EXPECT_LT(Clock::now() - start, kPrompt);
            EXPECT_NE(status, 0) << what << " at " << name << " is not a file to record into";
            // A start that succeeds has already failed the check above. The recording is still
            // brought to its end, so the stream is not running when the session is taken down.
            if (status == 0) r.finish(s);
        };
        cases.push_back({"link at " + name, withStream([=](Session& s) {
                             const fs::path victim = s.temp.path() / "victim.txt";
                             oxv_test::WriteFileBytes(victim, kVictim);
                             // A link is refused here, whereas a whole-file save replaces it. In
                             // both cases the file behind it must keep its content.
                             fs::create_symlink(victim, s.work / name);
                             refused(s, "a link");
                             EXPECT_EQ(oxv_test::ReadFileBytes(victim), kVictim) << "the file the link named is untouched";
                         })});
        cases.push_back({"FIFO at " + name, withStream([=](Session& s) {
                             ASSERT_TRUE(oxv_test::MakeFifo(s.work / name));
                             refused(s, "a FIFO");
                         })});
        cases.push_back({"directory at " + name, withStream([=](Session& s) {
                             fs::create_directories(s.work / name / "inside");
                             refused(s, "a directory");
                             EXPECT_TRUE(fs::exists(s.work / name / "inside"));
                         })});
    }
    cases.push_back({"the same name again", withStream([r](Session& s) {
                         // The first recording is the longer one, 60 ms against 10, so anything
                         // that survives from it shows in the size and in the format's own check.
                         ASSERT_EQ(r.start(s, 60), 0);
                         ASSERT_TRUE(r.finish(s)) << "the first recording ends";
                         std::vector<std::uintmax_t> first;
                         // The sizes must be taken now, because the second recording overwrites
                         // the files.
                         for (const std::string& name : r.fileNames) first.push_back(fs::file_size(s.work / name));
                         ASSERT_EQ(r.start(s, 10), 0) << "a second recording under the same name";
                         ASSERT_TRUE(r.finish(s)) << "the second recording ends";
                         // the data file (the first name) holds the shorter second recording only
                         const fs::path data = s.work / r.fileNames.front();
                         // Strictly smaller rules out both mistakes: a file that was appended to
                         // would be larger, and one that was kept would have the same size.
                         EXPECT_LT(fs::file_size(data), first.front()) << "overwritten, not appended to or kept";
                         // Empty for formats this test cannot read, which are then judged by size
                         // alone. The 10 is the length of the second recording in milliseconds.
                         if (r.check) r.check(data, 10);
                     })});
    return cases;
}

class Recording : public ::testing::TestWithParam<Recorder> {};

TEST_P(Recording, LinkFifoAndDirectoryRefusedAndTheSameNameOverwritten) {
    oxv_test::ExpectEachPassesInChild(RecordingHazards(GetParam()), 2 * kCaseLimit, kParallelCases);
}

std::vector<Recorder> Recorders() {
    const auto ifRecorder = [](std::string name, IFSOUTDEST destination, std::vector<std::string> files,
                               std::function<void(const fs::path&, std::uint64_t)> check = {}) {
        return Recorder{std::move(name), std::move(files),
                        [destination](Session& s, int ms) { return StartIF(s, destination, ms); }, FinishIF,
                        std::move(check)};
    };
    const auto iqRecorder = [](std::string name, IQSOUTDEST destination, std::vector<std::string> files,
                               std::function<void(const fs::path&, std::uint64_t)> check = {}) {
        return Recorder{std::move(name), std::move(files),
                        [destination](Session& s, int ms) { return StartIQ(s, destination, ms); }, FinishIQ,
                        std::move(check)};
    };
    // In formats with two files the data file comes first, as in "if.zqa" before "if.zqh".
    // Swapped, the overwrite case would compare the sizes of the companion file.
    return {
        ifRecorder("IF_zqf", IFSOD_FILE_ZQF, {"if.zqf"}, CheckZqf),
        ifRecorder("IF_zqh_zqa", IFSOD_FILE_ZQHZQA, {"if.zqa", "if.zqh"}),
        ifRecorder("IF_Midas", IFSOD_FILE_MIDAS, {"if.cdif"}),
        ifRecorder("IF_Midas_det", IFSOD_FILE_MIDAS_DET, {"if.det", "if.cdif"}),
        iqRecorder("IQ_siq", IQSOD_FILE_SIQ, {"iq.siq"}, CheckSiq),
        iqRecorder("IQ_siqh_siqd", IQSOD_FILE_SIQ_SPLIT, {"iq.siqd", "iq.siqh"}),
        iqRecorder("IQ_kiq", IQSOD_FILE_KIQ, {"iq.kiq"}),
        iqRecorder("IQ_Midas", IQSOD_FILE_MIDAS, {"iq.cdif"}),
        iqRecorder("IQ_Midas_det", IQSOD_FILE_MIDAS_DET, {"iq.det", "iq.cdif"}),
    };
}

INSTANTIATE_TEST_SUITE_P(Streams, Recording, ::testing::ValuesIn(Recorders()), RecorderName);

// The exported self-test recorder's log grows in the working directory under a fixed name.
std::vector<oxv_test::ChildCase> SelfTestLogHazards() {
    constexpr const char* kLog = "DSPLUnitTestDebug.log";
    const auto inWork = [](std::function<void(Session&)> body) {
        return [body] {
            Session s;
            // The log's name has no directory, so the case has to run inside `work`. Declared
            // after the session, this object is destroyed before it, while the session's directory
            // still exists.
            oxv_test::ScopedWorkingDir here(s.work);
            body(s);
        };
    };
    const auto refused = [kLog](Session& s, const std::string& what) {
        // Built after the hazard is in place. The clock below covers AddTestRecord alone; a stall
        // in this constructor would be caught only by the child's limit.
        DSPL::UnitTestRecorder recorder;
        const auto start = Clock::now();
        recorder.AddTestRecord("FileDoor", "one case", true);
        EXPECT_LT(Clock::now() - start, kPrompt);
        // AddTestRecord's result is not looked at, so the recorder is asked afterwards whether it
        // could write. The count below shows that losing the log does not lose the record.
        EXPECT_FALSE(recorder.IsLogWritable()) << what << " at " << kLog << " is not a log to write";
        EXPECT_EQ(recorder.GetNumberOfRecords(), 1) << "the record is kept in memory";
        (void)s;
    };
    return {
        {"link", inWork([=](Session& s) {
             const fs::path victim = s.temp.path() / "victim.txt";
             oxv_test::WriteFileBytes(victim, kVictim);
             fs::create_symlink(victim, s.work / kLog);
             refused(s, "a link");
             EXPECT_EQ(oxv_test::ReadFileBytes(victim), kVictim) << "the file the link named is untouched";
         })},
        {"FIFO", inWork([=](Session& s) {
             ASSERT_TRUE(oxv_test::MakeFifo(s.work / kLog));
             refused(s, "a FIFO");
         })},
        {"directory", inWork([=](Session& s) {
             fs::create_directories(s.work / kLog / "inside");
             refused(s, "a directory");
         })},
        {"a second run", inWork([=](Session& s) {
             {
                 // The inner braces destroy the first recorder before the second is made, as if
                 // one run had ended. It writes five records against one, so remains of the longer
                 // log would still be found.
                 DSPL::UnitTestRecorder first;
                 for (int k = 0; k < 5; ++k) first.AddTestRecord("FirstRun", ("case " + std::to_string(k)).c_str(), true);
                 EXPECT_TRUE(first.IsLogWritable());
             }
             DSPL::UnitTestRecorder second;
             second.AddTestRecord("SecondRun", "only case", true);
             EXPECT_TRUE(second.IsLogWritable());
             // Read while `second` still exists, so its record must have reached the file without
             // waiting for the destructor.
             const std::string log = oxv_test::ReadFileBytes(s.work / kLog);
             EXPECT_NE(log.find("SecondRun"), std::string::npos);
             EXPECT_EQ(log.find("FirstRun"), std::string::npos) << "a new recorder starts its log afresh";
         })},
    };
}

TEST(SelfTestLog, LinkFifoAndDirectoryRefusedAndASecondRunStartsAfresh) {
    oxv_test::ExpectEachPassesInChild(SelfTestLogHazards(), kCaseLimit, kParallelCases);
}

// ---- the child-process harness itself ----

TEST(ChildCase, AHangAnAbortAndAFailedExpectationEachFailTheirCaseAndAPassPasses) {
    // The positive control: without it, a harness that failed every child would satisfy the three
    // checks below.
    EXPECT_TRUE(oxv_test::RunInChild([] { EXPECT_EQ(1 + 1, 2); }).passed);
    // pause returns only after a signal, so this child would wait for ever. The short limit keeps
    // the test quick, and the report must say that time ran out, not merely that the case failed.
    const oxv_test::ChildOutcome hang = oxv_test::RunInChild([] { ::pause(); }, 200ms);
    EXPECT_FALSE(hang.passed);
    EXPECT_NE(hang.report.find("did not finish"), std::string::npos) << hang.report;
    // abort ends the child by a signal, so no test result comes from it. The harness has to notice
    // how the process ended.
    const oxv_test::ChildOutcome abort = oxv_test::RunInChild([] { std::abort(); });
    EXPECT_FALSE(abort.passed);
    EXPECT_NE(abort.report.find("signal"), std::string::npos) << abort.report;
    // The expectation fails inside the child and does not fail this test by itself. The text
    // streamed to it must come back in the report, as that is how a failing hazard explains
    // itself.
    const oxv_test::ChildOutcome failed = oxv_test::RunInChild([] { EXPECT_EQ(2 + 2, 5) << "arithmetic"; });
    EXPECT_FALSE(failed.passed);
    EXPECT_NE(failed.report.find("arithmetic"), std::string::npos) << failed.report;
}

}  // namespace
