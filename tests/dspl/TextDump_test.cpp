/*
 * Checks the text form of vectors and matrices: shortened console listings, files written by Dump
 * and DumpCSV, and the Import calls that read such files back. Tests build their input through a
 * fixture that owns a temporary directory, then compare the exact file or captured console text,
 * or the imported values. Formats and import flags belong together: a file with an index column is
 * read back with the flag that skips it, and one without is not. The remaining tests cover the
 * mapping of Windows-style paths, files that cannot be opened and rejected column arguments.
 */
#include "dspl/infra/TextDump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "support/TempDir.h"

using namespace DSPL;

namespace {

// gtest builds a new fixture object for each test, so file names may repeat between tests without
// clashing.
class TextDump : public testing::Test {
protected:
    oxv_test::TempDir m_dir;

    std::string PathOf(const char* name) const { return (m_dir.path() / name).string(); }

    std::string Write(const char* name, const std::string& text) const {
        const std::string path = PathOf(name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed to an importer.
        std::ofstream(path) << text;
        return path;
    }

    // A file that cannot be opened reads as an empty string, so a dump that wrote nothing shows up
    // as a text mismatch.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// Only one stdout capture can be active at a time, so f must not call Stdout itself.
template <typename F>
std::string Stdout(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

VecReal32 R32(std::vector<Real32> values) {
    VecReal32 v;
    v.Import(values.data(), static_cast<Int32>(values.size()));
    return v;
}

}  // namespace

TEST_F(TextDump, ConsoleListingsShortenAroundASeparator) {
    const VecReal32 v = R32({1.5f, 2, -3});
    const std::string dots17 = "\n.................";
    // Dump(k) lists the first k and last k elements with a row of dots for the gap. With three
    // elements, k = 1 leaves out index 1, while k = 2 covers everything and must not print index 1
    // twice.
    EXPECT_EQ(Stdout([&] { v.Dump(1); }), "\n [ 0]= 1.5" + dots17 + "\n [ 2]= -3");
    EXPECT_EQ(Stdout([&] { v.Dump(2); }), "\n [ 0]= 1.5\n [ 1]= 2\n [ 2]= -3");
    EXPECT_EQ(Stdout([&] { v.Dump(9); }), Stdout([&] { v.Dump(2); }));
    // With k = 0 only the separator is left, but an empty vector prints nothing at all.
    EXPECT_EQ(Stdout([&] { v.Dump(0); }), dots17);
    EXPECT_EQ(Stdout([&] { VecReal32().Dump(0); }), "");

    VecReal64 d(3);
    EXPECT_EQ(Stdout([&] { d.Dump(1); }), "\n [ 0]= 0\n............................." "\n [ 2]= 0");

    VecCplx64 c(5);
    for (Int32 i = 0; i < 5; ++i) c[i] = Cplx64(i, -i);
    // The expected spacing differs on purpose: one space between the parts before the separator,
    // two after it.
    EXPECT_EQ(Stdout([&] { c.Dump(2); }),
              "\n [ 0]= 0 0 \n [ 1]= 1 -1 " + dots17 + "\n [ 3]= 3  -3 \n [ 4]= 4  -4 ");
    VecCplx32 s(1);
    s[0] = Cplx32(0.5f, 2);
    EXPECT_EQ(Stdout([&] { s.Dump(1); }), "\n [ 0]= 0.5  2 ");

    VecUInt32 u(1);
    // Above the Int32 maximum; printed as signed it would come out as -294967296.
    u[0] = 4000000000u;
    EXPECT_EQ(Stdout([&] { u.Dump(1); }), "\n [ 0]= 4000000000");
    // Bytes must be listed as numbers, not as characters. The index is padded to two places, as
    // the 0 and the 11 show.
    VecUInt8 b(12);
    b[11] = 255;
    EXPECT_EQ(Stdout([&] { b.Dump(1); }), "\n [ 0]= 0" + dots17 + "\n [11]= 255");

    MatReal64 m(5, 3);
    for (Int32 i = 0; i < 15; ++i) *m.GetPtr(i) = i;
    // For a matrix the argument counts rows: of five rows, the first two and last two are shown
    // and row 2 (6 7 8) is dropped.
    EXPECT_EQ(Stdout([&] { m.Dump(2); }), "\n0 1 2 \n3 4 5 " + dots17 + "\n9 10 11 \n12 13 14 ");
}

TEST_F(TextDump, FileDumpFormats) {
    struct Case {
        const char* name;
        std::function<void(const char*)> dump;
        std::string text;
    };
    // Real and complex vectors and Int16 get an index column, whereas Int32 and UInt32 are written
    // as bare values. Real32 is printed with 20 decimals, so the samples 0.5, 0.25 and -1, exact
    // in binary, end in zeros.
    const std::vector<Case> cases = {
        {"r32.txt", [](const char* p) { R32({0.5f}).Dump(p, false); }, "         0        0.50000000000000000000\n"},
        {"r64.txt",
         [](const char* p) {
             VecReal64 v(2);
             v[0] = 0.1;
             v[1] = -2;
             v.Dump(p, false);
         },
         "         0        0.1\n         1        -2\n"},
        {"c32.txt",
         [](const char* p) {
             VecCplx32 v(1);
             v[0] = Cplx32(0.25f, -1);
             v.Dump(p, false);
         },
         "         0    0.25000000000000000000  -1.00000000000000000000\n"},
        {"c64.txt",
         [](const char* p) {
             VecCplx64 v(1);
             v[0] = Cplx64(1.0 / 3, 2);
             v.Dump(p, false);
         },
         "         0    0.3333333333333333  2\n"},
        {"i16.txt",
         [](const char* p) {
             VecInt16 v(2);
             v[1] = -7;
             v.Dump(p, false);
         },
         "         0        0\n         1        -7\n"},
        {"i32.txt", [](const char* p) { VecInt32 v; v.Ramp(3, -1, 1); v.Dump(p, false); }, "-1\n0\n1\n"},
        {"u32.txt", [](const char* p) { VecUInt32 v; v.Set(4000000000u, 2); v.Dump(p, false); },
         "4000000000\n4000000000\n"},
        {"m.txt",
         [](const char* p) {
             MatReal32 m(2, 2);
             m.SetZero();
             m[1][0] = 1.5f;
             m.Dump(p);
         },
         "0 0 \n1.5 0 \n"},
        {"csv.txt",
         [](const char* p) {
             MatReal64 m(2, 3);
             for (Int32 i = 0; i < 6; ++i) *m.GetPtr(i) = i;
             m.DumpCSV(p, false);
         },
         "0, 1, 2, \n3, 4, 5, \n"},
        {"csvT.txt",
         [](const char* p) {
             MatReal64 m(2, 3);
             for (Int32 i = 0; i < 6; ++i) *m.GetPtr(i) = i;
             m.DumpCSV(p, true);
         },
         "0, 3, \n1, 4, \n2, 5, \n"},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(c.name);
        testing::internal::CaptureStdout();
        c.dump(path.c_str());
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Read(path), c.text) << c.name;
        // The file name decides what is expected on the console: names starting with "m" or "csv"
        // are matrix dumps, which announce the saved file even here. The vector dumps pass false
        // and must stay silent.
        const bool matrix = std::string(c.name).rfind("m", 0) == 0 || std::string(c.name).rfind("csv", 0) == 0;
        EXPECT_EQ(console, matrix ? "\n====" + path + " saved" : "") << c.name;
    }
    EXPECT_EQ(Stdout([&] { R32({1}).Dump(PathOf("a.txt").c_str(), true); }), "\n====" + PathOf("a.txt") + " saved");
}

TEST_F(TextDump, ImportsStopAtTheFirstIncompleteRecord) {
    const std::string pairs = Write("pairs.txt", "1 2\n3 4\n5\n");
    const std::string six = Write("six.txt", "1 2 3\n4 5 6\n");
    const std::string header = Write("header.txt", "value\n1\n2\n");
    const std::string tail = Write("tail.txt", "1\n2\nx 3\n");

    VecReal64 d(10);
    // Without an index column the line breaks do not matter, so the three lines give five values.
    d.Import(pairs.c_str(), false);
    EXPECT_EQ(d.GetSize(), 5);
    EXPECT_EQ(d.GetCapacity(), 10);  // sized by the resize rule
    EXPECT_EQ(d[4], 5);
    // The flag makes a record of two numbers and drops the first: (1 2) and (3 4) give 2 and 4,
    // and the lone 5 is an incomplete record.
    d.Import(pairs.c_str(), true);
    ASSERT_EQ(d.GetSize(), 2);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(d[1], 4);

    VecCplx32 c;
    c.Import(pairs.c_str(), false);
    ASSERT_EQ(c.GetSize(), 2);
    EXPECT_EQ(c[1], Cplx32(3, 4));
    // A complex record with an index takes three numbers: 1 is skipped, 2 and 3 form the value,
    // and the remaining 4 5 fall one short.
    c.Import(pairs.c_str(), true);
    ASSERT_EQ(c.GetSize(), 1);
    EXPECT_EQ(c[0], Cplx32(2, 3));
    VecCplx64 w;
    w.Import(six.c_str(), true);
    ASSERT_EQ(w.GetSize(), 2);
    EXPECT_EQ(w[1], Cplx64(5, 6));

    VecReal32 f;
    // The arguments are the number of columns and the zero-based column to keep, so column 1 of
    // three gives 2 and 5.
    f.Import(six.c_str(), 3, 1);
    ASSERT_EQ(f.GetSize(), 2);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(f[1], 5);
    f.Import(six.c_str(), 3, 2);
    EXPECT_EQ(f[1], 6);
    f.Import(six.c_str(), 2, 1);  // pairs (1 2) (3 4) (5 6), second column
    ASSERT_EQ(f.GetSize(), 3);
    EXPECT_EQ(f[2], 6);
    VecReal64 g;
    g.Import(six.c_str(), 3, 0);
    EXPECT_EQ(g[1], 4);

    // The heading is not a number, so reading stops at once. The result is an empty vector, not
    // the three values f held before.
    f.Import(header.c_str(), false);
    EXPECT_EQ(f.GetSize(), 0);
    VecInt32 i;
    // Reading ends at the x; the 3 behind it is never reached.
    i.Import(tail.c_str(), false);
    EXPECT_EQ(i.GetSize(), 2);
    i.Import(pairs.c_str(), true);
    ASSERT_EQ(i.GetSize(), 2);
    EXPECT_EQ(i[1], 4);
    VecInt16 s;
    s.Import(six.c_str(), false);
    EXPECT_EQ(s.GetSize(), 6);
    VecUInt32 u;
    Write("u.txt", "4000000000\n");
    u.Import(PathOf("u.txt").c_str(), false);
    EXPECT_EQ(u.GetSize(), 1);  // read as a signed integer and converted
}

TEST_F(TextDump, DumpAndImportRoundTrip) {
    VecReal32 f;
    // Start and step are exact in binary, so the printed decimals lose nothing and the comparison
    // can demand equality.
    f.Ramp(50, -3.25f, 0.125f);
    f.Dump(PathOf("f.txt").c_str(), false);
    VecReal32 back;
    back.Import(PathOf("f.txt").c_str(), true);  // index column skipped
    EXPECT_TRUE(back == f);

    VecCplx64 c(3);
    // -1e-3 has no exact binary form, so equality holds only if enough digits are printed to
    // restore the same Real64.
    c[1] = Cplx64(0.5, -1e-3);
    c.Dump(PathOf("c.txt").c_str(), false);
    VecCplx64 cb;
    cb.Import(PathOf("c.txt").c_str(), true);
    EXPECT_TRUE(cb == c);

    VecInt32 i;
    i.Ramp(5, -2, 7);
    i.Dump(PathOf("i.txt").c_str(), false);
    VecInt32 ib;
    // Int32 dumps carry no index column, hence false. With true, the values -2 5 12 19 26 would be
    // taken as pairs and only 5 and 19 kept.
    ib.Import(PathOf("i.txt").c_str(), false);
    EXPECT_TRUE(ib.IsEqual(i, 0));
}

TEST_F(TextDump, WindowsStylePathsGoToTheEngineeringDirectory) {
    EngineeringDir::Set(m_dir.path());
    const char* name = "c:\\temp\\_wendrill\\DTF_abs.txt";
    // A drive letter path keeps only its last component, with either kind of slash. A bare name
    // also goes to the engineering directory, while a relative path with a directory and an
    // absolute path pass through unchanged.
    EXPECT_EQ(TextFilePath(name), PathOf("DTF_abs.txt"));
    EXPECT_EQ(TextFilePath("c:/temp/x.txt"), PathOf("x.txt"));
    EXPECT_EQ(TextFilePath("plain.txt"), PathOf("plain.txt"));
    EXPECT_EQ(TextFilePath("relative/y.txt"), "relative/y.txt");
    EXPECT_EQ(TextFilePath("/abs/z.txt"), "/abs/z.txt");

    // Dump and Import must map the name in the same way, or the vector could not be read back
    // under the name it was written to.
    R32({4, 5}).Dump(name, false);
    EXPECT_FALSE(Read(PathOf("DTF_abs.txt")).empty());
    VecReal32 back;
    back.Import(name, true);
    EXPECT_TRUE(back == R32({4, 5}));
    // The setting is static and would otherwise outlive this test, sending the files of later
    // tests to its temporary directory.
    EngineeringDir::Set({});
}

TEST_F(TextDump, UnopenableFilesThrow13001AndLeaveTheVectorUnchanged) {
    const std::string missing = PathOf("no/such/dir/file.txt");
    // A directory would read as an empty file and a FIFO without a writer would block: neither
    // is a file to import.
    const std::string directory = m_dir.path().string();
    const std::string fifo = PathOf("fifo");
    // Asserted, because without the FIFO its entry below would merely repeat the missing-file
    // case.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    VecReal64 v(2);
    v[1] = 7;
    for (const char* path : {missing.c_str(), directory.c_str(), fifo.c_str(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(path != nullptr ? path : "(null)");
        for (const auto& run : std::vector<std::function<void()>>{
                 [&] { v.Import(path, false); },
                 [&] { v.Import(path, 2, 1); },
                 [&] { v.Dump(path, true); },
                 [&] { MatReal64(1, 1).DumpCSV(path, false); },
             }) {
            // Written out instead of using EXPECT_THROW so that the error code can be checked as
            // well. ADD_FAILURE does not leave the loop, so the other combinations still run.
            try {
                run();
                ADD_FAILURE() << "expected 13001";
            } catch (const DSPLException& e) {
                EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::ErrorOpeningFile);
            }
        }
    }
    // A failed import must not resize or clear its target, so v still holds its two elements after
    // the whole table of paths.
    EXPECT_EQ(v.GetSize(), 2);
    EXPECT_EQ(v[1], 7);
}

using TextDumpDeathTest = testing::Test;

TEST_F(TextDumpDeathTest, ColumnImportChecksItsArguments) {
    VecReal32 v;
    // EXPECT_DEATH runs the call in a child process and searches its error output for the pattern,
    // in which the bars are escaped to match literally. Four columns must be refused by the
    // argument check, whatever the file.
    EXPECT_DEATH(v.Import("x.txt", 4, 0), "totalCol==1\\|\\|totalCol==2\\|\\|totalCol==3");
    // The column number counts from zero, so 2 is one past the last of two columns.
    EXPECT_DEATH(v.Import("x.txt", 2, 2), "colNum<totalCol");
}
