// The bit vector: logic on 0, 1 and the undetermined 255, symbol import and export, the
// console listing, and the text file import of outside files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CaptureFixtures.h"
#include "dspl/infra/BitVector.h"
#include "dspl/infra/IntVector.h"
#include "support/DeathCases.h"
#include "support/TempDir.h"

namespace {

using DSPL::BitVector;
using DSPL::DSPLErrorCode;
using oxv_test::DsplCodeOf;

// The column count comes from the first row, so the list needs at least one row and no row may be
// longer than the first.
BitVector FromRows(std::initializer_list<std::initializer_list<int>> rows) {
    const int cols = static_cast<int>(rows.begin()->size());
    BitVector v(static_cast<int>(rows.size()), cols);
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (int bit : row) v[r][c++] = static_cast<DSPL::Bit>(bit);
        ++r;
    }
    return v;
}

DSPL::VecInt16 Symbols(std::initializer_list<int> values) {
    DSPL::VecInt16 v(static_cast<int>(values.size()));
    int i = 0;
    for (int x : values) v[i++] = static_cast<DSPL::Int16>(x);
    return v;
}

TEST(BitVector, LogicOnValidBits) {
    BitVector v(4, 2);
    EXPECT_TRUE(v.IsEqual(FromRows({{0, 0}, {0, 0}, {0, 0}, {0, 0}})));
    v.Set(1);
    v.Not();
    EXPECT_TRUE(v.IsEqual(BitVector(4, 2)));
    // 255 is the undetermined bit. Its inverse is undetermined as well, so Not leaves it alone,
    // and Validate accepts it.
    v.Set(255);
    v.Not();
    EXPECT_EQ(v[3][1], 255);
    EXPECT_TRUE(v.Validate());

    const BitVector a = FromRows({{0, 1, 255}});
    const BitVector b = FromRows({{1, 1, 0}});
    // The output starts with an unrelated shape, so each operation has to give it the shape of its
    // operands.
    BitVector out(7, 7);
    BitVector::And(out, a, b);
    // The third column pairs 255 with 0. For And the 0 decides the result whatever the other bit
    // is, but Or and Xor still depend on the unknown bit and stay 255.
    EXPECT_TRUE(out.IsEqual(FromRows({{0, 1, 0}})));
    BitVector::Or(out, a, b);
    EXPECT_TRUE(out.IsEqual(FromRows({{1, 1, 255}})));
    BitVector::Xor(out, a, b);
    EXPECT_TRUE(out.IsEqual(FromRows({{1, 0, 255}})));
    BitVector::Not(out, a);
    EXPECT_TRUE(out.IsEqual(FromRows({{1, 0, 255}})));
    BitVector bad = FromRows({{0, 7}});
    EXPECT_FALSE(bad.Validate());
}

TEST(BitVector, SymbolsMostSignificantBitFirst) {
    // Each symbol fills one row of two bits, so 3 becomes 1 1 and 2 becomes 1 0.
    const BitVector v(Symbols({1, 3, 2, 0}), 2);
    EXPECT_TRUE(v.IsEqual(FromRows({{0, 1}, {1, 1}, {1, 0}, {0, 0}})));
    DSPL::VecInt16 back;
    v.Export(back, 4);
    EXPECT_TRUE(back.IsEqual(Symbols({1, 3, 2, 0}), 0));

    BitVector part(0, 0);
    // Import starts at index 1 and takes two symbols, which picks 3 and 2 out of the list.
    part.Import(Symbols({1, 3, 2, 0}), 2, 1, 2);
    EXPECT_TRUE(part.IsEqual(FromRows({{1, 1}, {1, 0}})));

    // A negative symbol gives its two's-complement low bits.
    EXPECT_TRUE(BitVector(Symbols({-1, 5}), 3).IsEqual(FromRows({{1, 1, 1}, {1, 0, 1}})));
    // Fifteen columns give the exact value back.
    DSPL::VecInt16 wide;
    // 0x5A5A has bit 14 set, so it uses the full width of fifteen columns and still fits a
    // positive Int16.
    BitVector(Symbols({0x5A5A, 1}), 15).Export(wide, 2);
    EXPECT_EQ(wide[0], 0x5A5A);
}

TEST(BitVector, ShapesCopiesAndEmptyVectors) {
    // The bits are the same in both, but one row of two is not equal to two rows of one.
    EXPECT_FALSE(FromRows({{1, 0}}).IsEqual(FromRows({{1}, {0}})));
    EXPECT_TRUE(BitVector(0, 3).IsEqual(BitVector(0, 3)));
    BitVector empty(0, 0);
    BitVector copy(empty);
    copy.Set(1);
    EXPECT_EQ(copy.GetSize(), 0);
    copy = empty;
    EXPECT_EQ(copy.GetSize(), 0);
    DSPL::Bit byte = 9;
    // An empty vector exports nothing, so the byte behind the pointer keeps its value.
    empty.Export(&byte, 0);
    EXPECT_EQ(byte, 9);

    BitVector big(FromRows({{1, 1}, {0, 1}, {1, 0}}));
    // Assigning a smaller vector must take over its row count too, and the self-assignment below
    // must not lose the contents.
    big = FromRows({{0, 1}});
    EXPECT_TRUE(big.IsEqual(FromRows({{0, 1}})));
    big = big;
    EXPECT_TRUE(big.IsEqual(FromRows({{0, 1}})));
}

TEST(BitVector, ConsoleDumpShowsHeadAndTail) {
    BitVector v(10, 1);
    for (int r = 0; r < 10; ++r) v[r][0] = r == 8 ? 255 : static_cast<DSPL::Bit>(r & 1);
    testing::internal::CaptureStdout();
    // Ten rows exceed a head and a tail of three, so a dotted line replaces rows 3 to 6. With 5
    // the two parts cover all ten rows and no dots appear. Row 8 holds 255 and prints as x.
    v.Dump(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n0 \n1 \n0 \n.................\n1 \nx \n1 ");
    testing::internal::CaptureStdout();
    v.Dump(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n0 \n1 \n0 \n1 \n0 \n1 \n0 \n1 \nx \n1 ");
}

class BitVectorFile : public testing::Test {
protected:
    std::string Write(const std::string& text) {
        const std::string path = (m_dir.path() / "bits.txt").string();
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned. Each call overwrites the same file.
        std::ofstream(path) << text;
        return path;
    }
    oxv_test::TempDir m_dir;
};

TEST_F(BitVectorFile, DumpAndImportRoundTrip) {
    const BitVector v = FromRows({{0, 1, 1}, {1, 0, 0}});
    const std::string path = (m_dir.path() / "d.txt").string();
    v.Dump(path.c_str(), false, false);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0 1 1 \n1 0 0 \n");
    BitVector back(0, 0);
    // The file does not store its shape, so the caller has to give the column count. The last
    // argument must match the index flag used in Dump.
    back.Import(path.c_str(), 3, false);
    EXPECT_TRUE(back.IsEqual(v));

    v.Dump(path.c_str(), true, false);
    BitVector indexed(0, 0);
    indexed.Import(path.c_str(), 3, true);
    EXPECT_TRUE(indexed.IsEqual(v));
}

TEST_F(BitVectorFile, ImportOfOutsideText) {
    BitVector v(0, 0);
    // Line breaks do not matter: the nine values are regrouped in pairs. The trailing 5 has no
    // partner, so it is dropped without being refused.
    v.Import(Write("0 1 1\n1 1 0\n0 0 5").c_str(), 2, false);
    EXPECT_TRUE(v.IsEqual(FromRows({{0, 1}, {1, 1}, {1, 0}, {0, 0}})));
    // -1 is read as the undetermined 255. Reading stops at abc, so the two ones after it are not
    // taken.
    v.Import(Write("0 1 -1 1 abc 1 1").c_str(), 2, false);
    EXPECT_TRUE(v.IsEqual(FromRows({{0, 1}, {255, 1}})));

    // Refused files leave the vector as it was.
    struct Case {
        const char* text;
        int cols;
        DSPLErrorCode code;
    };
    // The refusals cover a value that is no bit, 255 written out instead of -1, no complete row,
    // no number at the start and a number too large to read. Zero columns is an error of the
    // caller, so its code differs.
    const Case cases[] = {
        {"0 1 2 0", 2, DSPLErrorCode::ErrorReadingFile},
        {"0 1 255 0", 2, DSPLErrorCode::ErrorReadingFile},
        {"", 2, DSPLErrorCode::ErrorReadingFile},
        {"1", 2, DSPLErrorCode::ErrorReadingFile},
        {"x 0 1", 2, DSPLErrorCode::ErrorReadingFile},
        {"99999999999999999999 1", 1, DSPLErrorCode::ErrorReadingFile},
        {"0 1", 0, DSPLErrorCode::InvalidInputParameter},
    };
    for (const Case& c : cases) {
        const std::string path = Write(c.text);
        EXPECT_EQ(DsplCodeOf([&] { v.Import(path.c_str(), c.cols, false); }), c.code) << c.text;
        // The expected content is that of the last successful import above.
        EXPECT_TRUE(v.IsEqual(FromRows({{0, 1}, {255, 1}}))) << c.text;
    }
    EXPECT_EQ(DsplCodeOf([&] { v.Import((m_dir.path() / "none").c_str(), 2, false); }), DSPLErrorCode::ErrorOpeningFile);
    EXPECT_EQ(DsplCodeOf([&] { v.Dump((m_dir.path() / "no/dir").c_str(), false, false); }), DSPLErrorCode::ErrorOpeningFile);
}

TEST(BitVectorDeath, PreconditionsStopAtTheirAssertions) {
    // The texts are regular expressions, hence the escaped parentheses. In the fourth case the
    // symbol 4 needs three bits but only two columns are given.
    oxv_test::ExpectEachDies({
        {"m_row==other.m_row", [] { BitVector a(2, 2); a.And(BitVector(2, 3)); }},
        {"src1.GetCols\\(\\)==src2.GetCols\\(\\)", [] { BitVector d(1, 1); BitVector::Or(d, BitVector(1, 2), BitVector(2, 1)); }},
        {"IsValidBit\\(b\\)", [] { BitVector a(1, 1); a.Set(2); }},
        {"val < MathUtils::Pow2Integer", [] { BitVector a(Symbols({4}), 2); }},
        {"len>=0", [] { BitVector a(-1, 2); }},
    });
}

}  // namespace
