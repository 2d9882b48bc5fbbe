// Every file the exported functions and exported DSP classes save whole, against what a user
// may find at the target: a symbolic link (replaced; the file it pointed to untouched), a
// write that fails under a file-size limit (an error, the old file byte for byte, no
// temporary left), a FIFO (refused at once) and umask 077 (a new file 0600, a replaced one
// keeps its mode). Each case in a child process with a time limit.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "FileDoor.h"
#include "dspl/infra/BitVector.h"
#include "dspl/infra/EngineeringDir.h"

namespace {

using namespace file_door_test;

// ---- whole-file saves ----

struct Writer {
    std::string name;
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
void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

// Saves into a fresh directory; the size of what it wrote (0 when it failed).
std::uintmax_t ReferenceSave(const Writer& w, Session& s) {
    const fs::path dir = s.temp.path() / "reference";
    fs::create_directories(dir);
    if (w.inputs) w.inputs(dir);
    const int status = w.save(s, dir, dir / w.fileName);
    EXPECT_EQ(status, 0) << "a plain save";
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(dir / w.fileName, ec);
    EXPECT_FALSE(ec) << "a plain save makes the file";
    return ec ? 0 : size;
}

std::vector<oxv_test::ChildCase> SaveHazards(const Writer& w) {
    const auto withSetup = [w](std::function<void(Session&)> body) {
        return [w, body] {
            Session s;
            if (w.setup && !w.setup(s)) return;
            if (w.inputs) w.inputs(s.work);
            body(s);
        };
    };
    const auto target = [w](Session& s) { return s.work / w.fileName; };
    // What the directory holds after a save: its inputs and the target, nothing else.
    const auto saved = [w](Session& s) {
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
             const fs::path victim = s.temp.path() / "victim.txt";
             oxv_test::WriteFileBytes(victim, kVictim);
             fs::create_symlink(victim, target(s));
             EXPECT_EQ(w.save(s, s.work, target(s)), 0);
             EXPECT_FALSE(fs::is_symlink(target(s))) << "the link is replaced";
             EXPECT_TRUE(fs::is_regular_file(target(s)));
             EXPECT_GT(fs::file_size(target(s)), 0u);
             EXPECT_EQ(oxv_test::ReadFileBytes(victim), kVictim) << "the file the link named is untouched";
             EXPECT_EQ(Entries(s.work), saved(s)) << "nothing else left beside it";
         })},
        {"failed write", withSetup([=](Session& s) {
             const std::uintmax_t size = ReferenceSave(w, s);
             ASSERT_GE(size, 2u) << "the save must write enough for a limit to cut it";
             oxv_test::WriteFileBytes(target(s), kOld);
             int status = 0;
             {
                 oxv_test::FileSizeLimit limit(size / 2);
                 ASSERT_TRUE(limit.Active());
                 status = w.save(s, s.work, target(s));
             }
             if (w.reportsFailure) {
                 EXPECT_NE(status, 0) << "a save that could not be written is an error";
             }
             EXPECT_EQ(oxv_test::ReadFileBytes(target(s)), kOld) << "the old file stays whole";
             EXPECT_EQ(Entries(s.work), saved(s)) << "no temporary left behind";
         })},
        {"FIFO at the target", withSetup([=](Session& s) {
             ASSERT_TRUE(oxv_test::MakeFifo(target(s)));
             const auto start = Clock::now();
             const int status = w.save(s, s.work, target(s));
             EXPECT_LT(Clock::now() - start, kPrompt);
             if (w.reportsFailure) {
                 EXPECT_NE(status, 0) << "a FIFO is not a file to save into";
             }
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target(s)))) << "the FIFO is left alone";
             EXPECT_EQ(Entries(s.work), saved(s)) << "no temporary left behind";
         })},
        {"umask 077", withSetup([=](Session& s) {
             ::umask(077);
             ASSERT_EQ(w.save(s, s.work, target(s)), 0);
             EXPECT_EQ(Mode(target(s)), 0600u) << "a new file is private under umask 077";
             oxv_test::WriteFileBytes(target(s), kOld);
             ASSERT_EQ(::chmod(target(s).c_str(), 0640), 0);
             ASSERT_EQ(w.save(s, s.work, target(s)), 0);
             EXPECT_NE(oxv_test::ReadFileBytes(target(s)), kOld) << "saved again";
             EXPECT_EQ(Mode(target(s)), 0640u) << "a replaced file keeps its mode";
         })},
    };
}

class WholeFileSave : public ::testing::TestWithParam<Writer> {};

TEST_P(WholeFileSave, LinkFailedWriteFifoAndUmask) {
    oxv_test::ExpectEachPassesInChild(SaveHazards(GetParam()), kCaseLimit, kParallelCases);
}

// The exported C functions that save a file whole.
std::vector<Writer> CWriters() {
    return {
        {"RetrieveFlashFile", [](Session& s) { return s.ConnectWithFlashFile(); }, "retrieved.cal",
         [](Session&, const fs::path&, const fs::path& file) {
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
             std::string path = file.string();
             return static_cast<int>(CAL_LO1RefFreq_Export(path.data()));
         }},
        // The front end's CW gain tables, zipped beside them as "<front-end serial>.zip", then
        // put in the front end's flash.
        {"CAL_GP_MFC_CSOWriteCalData",
         ConnectFrontEndUnit, "FE42.zip",
         [](Session&, const fs::path& dir, const fs::path&) {
             return static_cast<int>(CAL_GP_MFC_CSOWriteCalData((dir.string() + "/").c_str()));
         },
         true,
         WriteFrontEndTables},
        // A compact calibration step keeps its constant in the instrument and, under a fixed
        // name, in the engineering directory.
        {"CAL_ReferenceOscillator_SaveDacSetting", [](Session& s) { return s.ConnectCompact(); }, "tn_refOscCC.bin",
         [](Session&, const fs::path& dir, const fs::path&) {
             DSPL::EngineeringDir::Set(dir);
             return static_cast<int>(CAL_ReferenceOscillator_SaveDacSetting());
         }},
        // Saving the limits reports nothing; its failures show in the files alone.
        {"EST_SaveTestLimits", [](Session& s) { return s.ConnectLarger(); }, "EST_Limits.csv",
         [](Session&, const fs::path& dir, const fs::path&) {
             EXPECT_EQ(EST_SetTestLimit(0, 0, 12.5), 0);
             return static_cast<int>(EST_SaveTestLimits(dir.c_str()));
         },
         false},
    };
}

INSTANTIATE_TEST_SUITE_P(CFunctions, WholeFileSave, ::testing::ValuesIn(CWriters()), WriterName);

// The exported DSP containers' text dumps and vector files.
template <typename V>
void AddDump(std::vector<Writer>& out, const std::string& type) {
    out.push_back({type + "_Dump", {}, "dump.txt", [](Session&, const fs::path&, const fs::path& file) {
                       return Caught([&] { Filled<V>().Dump(file.c_str(), false); });
                   }});
}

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
    w.push_back({"VecCplx32_StoreWithUserValues", {}, "vector.bin", [](Session&, const fs::path&, const fs::path& file) {
                     return Caught([&] { Filled<DSPL::VecCplx32>().Store(file.c_str(), 1.f, 2.f, 3.f); });
                 }});
    w.push_back({"BitVector_Dump", {}, "bits.txt", [](Session&, const fs::path&, const fs::path& file) {
                     return Caught([&] {
                         DSPL::BitVector bits(16, 8);
                         for (DSPL::Int32 r = 0; r < 16; ++r) {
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
            ASSERT_EQ(MountFlash(SystemFlash, true), 0);
            body(s);
        };
    };
    // Archives into `dir`; the status and the archive's path.
    const auto archive = [](const fs::path& dir, fs::path* made) {
        std::string name = dir.string();
        char path[4096] = {};
        const ReturnStatus status = CAL_ArchiveFiles(name.data(), path, sizeof path);
        if (made != nullptr) *made = path;
        return status;
    };
    // The name a first archive gets in an empty directory.
    const auto firstName = [archive](Session& s) {
        const fs::path dir = s.temp.path() / "reference";
        fs::create_directories(dir);
        fs::path made;
        EXPECT_EQ(archive(dir, &made), 0);
        return made.filename().string();
    };
    return {
        {"link and FIFO at the first names", withUnit([=](Session& s) {
             const std::string first = firstName(s);
             ASSERT_EQ(first.substr(first.size() - 6), "_0.zip");
             const std::string second = first.substr(0, first.size() - 6) + "_1.zip";
             const fs::path victim = s.temp.path() / "victim.zip";
             oxv_test::WriteFileBytes(victim, kVictim);
             fs::create_symlink(victim, s.work / first);
             ASSERT_TRUE(oxv_test::MakeFifo(s.work / second));
             fs::path made;
             const auto start = Clock::now();
             EXPECT_EQ(archive(s.work, &made), 0);
             EXPECT_LT(Clock::now() - start, kPrompt);
             EXPECT_EQ(made.parent_path(), s.work);
             EXPECT_NE(made.filename(), first);
             EXPECT_NE(made.filename(), second);
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made)));
             EXPECT_EQ(oxv_test::ReadFileBytes(victim), kVictim) << "the file the link named is untouched";
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(s.work / second)));
         })},
        {"failed write", withUnit([=](Session& s) {
             const std::uintmax_t size = fs::file_size(s.temp.path() / "reference" / firstName(s));
             ASSERT_GE(size, 2u);
             oxv_test::WriteFileBytes(s.work / "kept.txt", kOld);
             ReturnStatus status = 0;
             {
                 oxv_test::FileSizeLimit limit(size / 2);
                 ASSERT_TRUE(limit.Active());
                 status = archive(s.work, nullptr);
             }
             EXPECT_NE(status, 0) << "an archive that could not be written is an error";
             EXPECT_EQ(Entries(s.work), std::set<std::string>{"kept.txt"}) << "no partial archive or temporary left";
         })},
        {"umask 077", withUnit([=](Session& s) {
             ::umask(077);
             fs::path made;
             ASSERT_EQ(archive(s.work, &made), 0);
             EXPECT_EQ(Mode(made), 0600u) << "a new archive is private under umask 077";
         })},
    };
}

TEST(CalibrationArchive, LinkFifoFailedWriteAndUmask) {
    oxv_test::ExpectEachPassesInChild(ArchiveHazards(), 2 * kCaseLimit, kParallelCases);
}

}  // namespace
