// The IQT reader on generated captures: header grammar and derived values, sample scaling and
// frame positions computed independently from the stored pairs, and every cut or corrupted
// file ending in a listed file error or a correct read of what is present.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "CaptureFixtures.h"
#include "dspl/files/IQTReader.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using DSPL::DSPLErrorCode;
using DSPL::FrameHeader;
using DSPL::IQTReader;
using oxv_test::Bytes;
using oxv_test::BuildIqt;
using oxv_test::DefaultIqtPair;
using oxv_test::DsplCodeOf;

// Builds small captures byte by byte, writes them to a temporary directory and opens them with the
// reader, whose header values and samples are then compared with results worked out from the pairs
// that went into the file. The fixture supplies the writing; Expected restates the scaling for one
// sample, and ExpectListedOrCorrect judges a damaged file by accepting either a listed error code
// or correct data. The constructor parses the header, while the data calls open the file again by
// name, so a capture must stay in place and unchanged for as long as its reader is used.
class IQTReaderTest : public testing::Test {
protected:
    // With the default name, a second call in one test replaces the first capture. A reader made
    // earlier keeps its parsed header, but its data calls would then find the new file.
    std::string Write(const Bytes& bytes, const char* name = "c.iqt") {
        const std::string path = (m_dir.path() / name).string();
        oxv_test::WriteBytes(path, bytes);
        return path;
    }
    // The header is passed without its length prefix, which BuildIqt puts in front. The frame
    // count is separate from the ValidFrames text, so a test can declare frames without storing
    // them.
    std::string WriteIqt(const std::string& header, int frames,
                         oxv_test::IqtFrameKind kind = oxv_test::IqtFrameKind::Cartesian) {
        return Write(BuildIqt(header, frames, DefaultIqtPair, kind));
    }
    // GoogleTest builds a new fixture object for each test, so captures with the same name in
    // different tests do not collide.
    oxv_test::TempDir m_dir;
};

// Expected scaled sample k of frame f, from the stored pair and the documented scale.
DSPL::Cplx32 Expected(const IQTReader& r, int frame, int k) {
    const oxv_test::IqtPair p = DefaultIqtPair(frame, k);
    const double s = static_cast<float>(r.m_amplitudeScale);
    return {static_cast<float>((p.second - r.m_IOffset) * s), static_cast<float>((p.first - r.m_QOffset) * s)};
}

TEST_F(IQTReaderTest, SmallestHeader) {
    // The first byte says how many length digits follow, here one; that digit gives 9 header
    // bytes, the text from S to the newline. The data therefore starts at 1 + 1 + 9 = 11.
    const std::string path = Write(Bytes{'1', '9', 'S', 'p', 'a', 'n', '=', '5', 'M', '\r', '\n'});
    const IQTReader r(path.c_str());
    EXPECT_EQ(r.m_dataOffset, 11);
    ASSERT_EQ(r.m_headerCount, 1);
    char value[64];
    ASSERT_TRUE(r.GetHeader("Span", value));
    EXPECT_STREQ(value, "5M");
    EXPECT_EQ(r.m_span, 5e6);
    EXPECT_EQ(r.m_multiFrames, 1);
    EXPECT_EQ(r.m_centerFrequency, 0);
    // A missing key returns false and also empties the caller's buffer, which still held "5M" from
    // the lookup above.
    EXPECT_FALSE(r.GetHeader("Bins", value));
    EXPECT_STREQ(value, "");
    // No FFTPoints and no frames: the reader exists, the sample reads refuse.
    DSPL::VecCplx32 out;
    EXPECT_EQ(DsplCodeOf([&] { r.ReadIQData(0, 1, out); }), DSPLErrorCode::ErrorReadingFile);
}

TEST_F(IQTReaderTest, HeaderGrammar) {
    // Both texts must parse alike: space, tab, CR, LF and '=' all separate tokens, and a run of
    // them counts as one, so "BlockSize==2" has no empty value.
    const char* forms[] = {
        "FFTPoints=8 ValidFrames=3 BlockSize=2 MaxInputLevel=-20 Span=5M",
        "FFTPoints 8\tValidFrames\r\n3 BlockSize==2\n\nMaxInputLevel= -20 Span =5M  ",
    };
    for (const char* form : forms) {
        const IQTReader r(WriteIqt(form, 3).c_str());
        EXPECT_EQ(r.m_headerCount, 5) << form;
        EXPECT_EQ(r.m_FFTPoints, 8) << form;
        EXPECT_EQ(r.m_NofValidFrames, 3) << form;
        // Three frames in blocks of two make 2 blocks, rounded up, with 1 frame left for the last.
        EXPECT_EQ(r.m_numberOfBlocks, 2) << form;
        EXPECT_EQ(r.m_lastBlockFrames, 1) << form;
        EXPECT_EQ(r.m_span, 5e6) << form;
        // -20 dBm into 50 ohms: sqrt(2 * 0.01 mW / 20) volts peak.
        EXPECT_DOUBLE_EQ(r.m_amplitudeScale, std::sqrt(0.001)) << form;
    }

    // Duplicates give the first; an odd count leaves the last key empty; keys and values are cut.
    const std::string longKey(50, 'K');
    const IQTReader r(WriteIqt("Span 1 Span 2 " + longKey + " " + std::string(70, 'v') + " Bins", 0).c_str());
    char value[64];
    ASSERT_TRUE(r.GetHeader("Span", value));
    EXPECT_STREQ(value, "1");
    ASSERT_TRUE(r.GetHeader("Bins", value));
    EXPECT_STREQ(value, "");
    // The 50-character key is found under its first 40 characters and its 70-character value comes
    // back as 60, which fits the 64-byte buffer with its terminator.
    ASSERT_TRUE(r.GetHeader(longKey.substr(0, 40).c_str(), value));
    EXPECT_EQ(std::string(value), std::string(60, 'v'));

    // Tokens beyond the first 100 are ignored.
    std::string many;
    // Sixty pairs are 120 tokens. The first 100 make 50 pairs, K0 to K49, so K49 is the last key
    // found and K50 the first one lost.
    for (int i = 0; i < 60; ++i) many += "K" + std::to_string(i) + " " + std::to_string(i) + " ";
    const IQTReader m(WriteIqt(many, 0).c_str());
    EXPECT_EQ(m.m_headerCount, 50);
    EXPECT_TRUE(m.GetHeader("K49", value));
    EXPECT_FALSE(m.GetHeader("K50", value));
}

TEST_F(IQTReaderTest, ConvertCompareAndTokenizer) {
    struct Case {
        const char* text;
        double value;
    };
    // Suffix case matters for M (1e6) and m (1e-3), but not for k and K. An unknown suffix such as
    // T leaves the number unscaled, and text without a number gives 0.
    for (const Case& c : {Case{"5M", 5e6}, Case{"5m", 0.005}, Case{"5T", 5}, Case{"2.1175G", 2.1175e9},
                          Case{"160u", 1.6e-4}, Case{"3k", 3e3}, Case{"3K", 3e3}, Case{"7n", 7e-9}, Case{"7p", 7e-12},
                          Case{"", 0}, Case{"x", 0}}) {
        EXPECT_DOUBLE_EQ(IQTReader::Convert(c.text), c.value) << c.text;
    }
    // The third argument is a tolerance whose sign does not matter here: a difference of 1.0
    // passes with -1.5. A difference of 1.6 fails on either side of the reference with 1.5. The
    // text form converts its arguments first, so "5M" stands for 5e6.
    EXPECT_TRUE(IQTReader::Compare(1.0, 2.0, -1.5));
    EXPECT_FALSE(IQTReader::Compare(3.6, 2.0, 1.5));
    EXPECT_FALSE(IQTReader::Compare(0.4, 2.0, 1.5));
    EXPECT_TRUE(IQTReader::Compare(5e6 + 0.5, "5M", "1"));

    IQTReader r(WriteIqt("Span 1", 0).c_str());
    DSPL::ST_STR state;
    // The position is kept in the caller's state: it is initialised before the first call, a null
    // string continues from it, and it is released at the end. Once the tokens run out, further
    // calls keep returning null.
    r.InitStrTok(&state);
    EXPECT_STREQ(r.StrTok("  a==b ", " =", &state), "a");
    EXPECT_STREQ(r.StrTok(nullptr, " =", &state), "b");
    EXPECT_EQ(r.StrTok(nullptr, " =", &state), nullptr);
    EXPECT_EQ(r.StrTok(nullptr, " =", &state), nullptr);
    r.FreeStrTok(&state);
    EXPECT_EQ(r.StrPBrk("abc", ""), nullptr);
    // The result points into the searched text at the first character that is in the set, so it
    // reads on to the end of the string.
    EXPECT_STREQ(r.StrPBrk("abc", "xc"), "c");
}

TEST_F(IQTReaderTest, ScaledSamplesFromTheStoredPairs) {
    // (Q, I) = (10, 20) with zero offsets reads as 20 s + j 10 s.
    const std::string path = Write(BuildIqt("FFTPoints 4 ValidFrames 2 BlockSize 2 MaxInputLevel -20", 2,
                                            [](int, int) { return oxv_test::IqtPair{10, 20}; }));
    const IQTReader unit(path.c_str());
    FrameHeader headers[2];
    DSPL::VecCplx32 out;
    ASSERT_TRUE(unit.GetIQData(0, 2, headers, out));
    ASSERT_EQ(out.GetSize(), 8);
    const float s = static_cast<float>(std::sqrt(0.001));
    EXPECT_FLOAT_EQ(out[7].re, 20 * s);
    EXPECT_FLOAT_EQ(out[7].im, 10 * s);
    // The last header is checked to show that the array is filled for each frame read, not just
    // the first.
    EXPECT_EQ(headers[1].iqMarker[0], -1);

    const IQTReader r(WriteIqt("FFTPoints 8 ValidFrames 5 BlockSize 3 MaxInputLevel 3 GainOffset 1 IOffset 2.5 QOffset -4", 5).c_str());
    ASSERT_TRUE(r.GetIQData(1, 2, nullptr, out));
    ASSERT_EQ(out.GetSize(), 16);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(out[k], Expected(r, 1, k)) << k;
        EXPECT_EQ(out[8 + k], Expected(r, 2, k)) << k;
    }
    // The single-precision path agrees within float rounding.
    DSPL::VecCplx32 two;
    ASSERT_TRUE(r.GetIQData2(1, 2, nullptr, two));
    // The bound comes to 0.01; exact equality is not asked because this path rounds at more steps
    // than Expected does.
    EXPECT_TRUE(two.IsEqual(out, 1e-5f * 1000));

    // Samples 10..20 span frames 1 and 2.
    DSPL::VecCplx32 part;
    ASSERT_TRUE(r.ReadIQData(10, 11, part));
    ASSERT_EQ(part.GetSize(), 11);
    // Sample 10 is number 2 of frame 1, and sample 20 is number 4 of frame 2, so the read begins
    // and ends inside a frame.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(part[i], Expected(r, (10 + i) / 8, (10 + i) % 8)) << i;
    DSPL::VecCplx64 wide;
    ASSERT_TRUE(r.ReadIQData(10, 11, wide));
    // The double form must hold the float result widened, not a more precise value, so exact
    // equality is right.
    EXPECT_EQ(wide[10].re, static_cast<double>(part[10].re));
    DSPL::VecCplx32 corrected;
    r.ReadCorrectedIQData(10, 11, corrected);
    EXPECT_TRUE(corrected == part);

    // The four-argument form stops at the end of the first block (3 frames = 24 samples).
    EXPECT_EQ(r.ReadIQData(0, 10, 100, part), 14);
    // Of 24 samples in the block, those from 10 on are 14. The last one, sample 23, is number 7 of
    // frame 2.
    ASSERT_EQ(part.GetSize(), 14);
    EXPECT_EQ(part[13], Expected(r, 2, 7));
    EXPECT_EQ(r.ReadIQData(0, 3, 5, wide), 5);
    EXPECT_EQ(wide[0].re, static_cast<double>(Expected(r, 0, 3).re));
    // Beyond the valid frames: nothing delivered, out untouched.
    EXPECT_EQ(r.ReadIQData(0, 40, 5, part), 0);
    EXPECT_EQ(part.GetSize(), 14);
}

TEST_F(IQTReaderTest, FullBlockRequestIsCutAtTheBlockEnd) {
    const IQTReader r(WriteIqt(oxv_test::SelfTestIqtHeader(), 125).c_str());
    EXPECT_EQ(r.m_numberOfBlocks, 1);
    EXPECT_EQ(r.m_lastBlockFrames, 125);
    DSPL::VecCplx32 out;
    // The block holds 125 * 1024 = 128000 samples, so starting at 100 leaves 127900. The shortfall
    // is reported through the return value, not as an error, and the last sample is number 1023 of
    // frame 124.
    EXPECT_EQ(r.ReadIQData(0, 100, 128000, out), 127900);
    EXPECT_EQ(out[127899], Expected(r, 124, 1023));
}

TEST_F(IQTReaderTest, RawPairsAndFlatnessTables) {
    // FFTPoints below 1024: the raw read still stores all 1024 pairs of every frame.
    const IQTReader r(WriteIqt("FFTPoints 8 ValidFrames 3 BlockSize 3", 3).c_str());
    DSPL::VecReal32 iv, qv;
    FrameHeader headers[2];
    ASSERT_TRUE(r.GetRawIQAPData(1, 2, headers, iv, qv));
    ASSERT_EQ(iv.GetSize(), 2048);
    // The read began at frame 1, so the second 1024 values belong to frame 2. Index 1000 lies far
    // beyond the 8 FFT points, and the values arrive without offset or scale.
    EXPECT_EQ(iv[1024 + 1000], DefaultIqtPair(2, 1000).second);
    EXPECT_EQ(qv[1000], DefaultIqtPair(1, 1000).first);

    DSPL::VecReal32 t1, t2;
    FrameHeader h;
    ASSERT_TRUE(r.GetFlatness(&h, t1, t2));
    // Unlike the raw pairs, the flatness tables are as long as FFTPoints. The plain form divides
    // by 128; the raw form below returns the stored numbers with their signs.
    ASSERT_EQ(t1.GetSize(), 8);
    EXPECT_EQ(t1[5], 5.0f / 128);
    EXPECT_EQ(t2[5], 5.0f / 128);  // stored as -5, negated
    ASSERT_TRUE(r.GetRawFlatness(&h, t1, t2));
    EXPECT_EQ(t1[7], 7.0f);
    EXPECT_EQ(t2[7], -7.0f);
    DSPL::VecReal64 d1, d2;
    ASSERT_TRUE(r.GetFlatness(nullptr, d1, d2));
    EXPECT_EQ(d1[3], 3.0 / 128);
}

TEST_F(IQTReaderTest, PolarAndUnmarkedFrames) {
    const IQTReader polar(WriteIqt("FFTPoints 8 ValidFrames 2 BlockSize 2", 2, oxv_test::IqtFrameKind::Polar).c_str());
    DSPL::VecCplx32 out;
    EXPECT_EQ(DsplCodeOf([&] { polar.GetIQData(0, 1, nullptr, out); }), DSPLErrorCode::FileTypeError);
    EXPECT_EQ(DsplCodeOf([&] { polar.GetIQData2(0, 1, nullptr, out); }), DSPLErrorCode::FileTypeError);
    EXPECT_EQ(DsplCodeOf([&] { polar.ReadIQData(0, 4, out); }), DSPLErrorCode::FileTypeError);
    DSPL::VecReal32 amplitude, phase;
    ASSERT_TRUE(polar.GetRawIQAPData(0, 2, nullptr, amplitude, phase));
    EXPECT_EQ(amplitude[1024 + 3], DefaultIqtPair(1, 3).second);

    // This replaces the polar capture under the same name, so the polar reader must not be used
    // for data from here on. The two scaled reads differ on a frame without a marker: GetIQData
    // accepts it, GetIQData2 reports a read error.
    const IQTReader unmarked(WriteIqt("FFTPoints 8 ValidFrames 2 BlockSize 2", 2, oxv_test::IqtFrameKind::Unmarked).c_str());
    ASSERT_TRUE(unmarked.GetIQData(0, 2, nullptr, out));
    EXPECT_EQ(DsplCodeOf([&] { unmarked.GetIQData2(0, 2, nullptr, out); }), DSPLErrorCode::ErrorReadingFile);
}

TEST_F(IQTReaderTest, OutOfRangeRequests) {
    const IQTReader r(WriteIqt("FFTPoints 8 ValidFrames 4 BlockSize 2", 4).c_str());
    DSPL::VecCplx32 out;
    DSPL::VecReal32 a, b;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // Four frames in blocks of two give 32 samples. Frames 1 and 2 are both valid but lie in
    // different blocks, so GetIQData refuses them; samples 30 to 37 run past 32. The huge count
    // would overflow 32 bits once multiplied by 1024 pairs per frame, so it has to be refused
    // before any such product is used.
    const Case cases[] = {
        {"count 0", [&] { r.GetIQData(0, 0, nullptr, out); }},
        {"negative start", [&] { r.GetIQData(-1, 1, nullptr, out); }},
        {"beyond the block", [&] { r.GetIQData(1, 2, nullptr, out); }},
        {"beyond the valid frames", [&] { r.GetIQData2(3, 2, nullptr, out); }},
        {"raw beyond the valid frames", [&] { r.GetRawIQAPData(4, 1, nullptr, a, b); }},
        {"raw count 0", [&] { r.GetRawIQAPData(0, 0, nullptr, a, b); }},
        {"huge count", [&] { r.GetRawIQAPData(0, 0x7FFFFFFF, nullptr, a, b); }},
        {"read negative start", [&] { r.ReadIQData(-1, 2, out); }},
        {"read count 0", [&] { r.ReadIQData(0, 0, out); }},
        {"read beyond the valid frames", [&] { r.ReadIQData(30, 8, out); }},
        {"four-argument count 0", [&] { r.ReadIQData(0, 0, 0, out); }},
        {"four-argument negative start", [&] { r.ReadIQData(0, -5, 2, out); }},
    };
    for (const Case& c : cases) EXPECT_EQ(DsplCodeOf(c.call), DSPLErrorCode::InvalidInputParameter) << c.name;
    // GetIQData2 has no block bound.
    EXPECT_TRUE(r.GetIQData2(1, 3, nullptr, out));

    // Without BlockSize the reader exists with no block; GetIQData refuses every range.
    const IQTReader noBlock(WriteIqt("FFTPoints 8 ValidFrames 2", 2).c_str());
    // ValidFrames alone does not imply a block, so even frame 0, which is in the file, cannot be
    // read through GetIQData.
    EXPECT_EQ(noBlock.m_numberOfBlocks, 0);
    EXPECT_EQ(DsplCodeOf([&] { noBlock.GetIQData(0, 1, nullptr, out); }), DSPLErrorCode::InvalidInputParameter);
}

TEST_F(IQTReaderTest, MalformedHeaders) {
    struct Case {
        const char* name;
        Bytes bytes;
        DSPLErrorCode code;
    };
    // Gives the bytes exactly as written, so the length prefix itself can be wrong: "5123"
    // promises five digits and has three, "220Span=5M" promises 20 header bytes and has 7. The
    // BuildIqt cases have a proper prefix and fail on a value.
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const Case cases[] = {
        {"empty file", Bytes{}, DSPLErrorCode::ErrorReadingFile},
        {"first byte not a digit", text("x9Span=5M\r\n"), DSPLErrorCode::FileTypeError},
        {"zero digits", text("0Span"), DSPLErrorCode::ErrorReadingFile},
        {"length not a number", text("2a9Span=5M\r\n"), DSPLErrorCode::ErrorReadingFile},
        {"length cut", text("5123"), DSPLErrorCode::ErrorReadingFile},
        {"length past the end", text("220Span=5M"), DSPLErrorCode::ErrorReadingFile},
        {"FFTPoints 0", BuildIqt("FFTPoints 0", 0, DefaultIqtPair), DSPLErrorCode::ErrorReadingFile},
        {"FFTPoints 1025", BuildIqt("FFTPoints 1025", 0, DefaultIqtPair), DSPLErrorCode::ErrorReadingFile},
        {"FFTPoints not a number", BuildIqt("FFTPoints many", 0, DefaultIqtPair), DSPLErrorCode::ErrorReadingFile},
        {"negative frames", BuildIqt("ValidFrames -3", 0, DefaultIqtPair), DSPLErrorCode::ErrorReadingFile},
        {"negative block", BuildIqt("BlockSize -1", 0, DefaultIqtPair), DSPLErrorCode::ErrorReadingFile},
        {"huge frames", BuildIqt("ValidFrames 99999999999", 0, DefaultIqtPair), DSPLErrorCode::ErrorReadingFile},
        {"infinite level", BuildIqt("MaxInputLevel 1e999", 0, DefaultIqtPair), DSPLErrorCode::ErrorReadingFile},
        {"NaN offset", BuildIqt("IOffset nan", 0, DefaultIqtPair), DSPLErrorCode::ErrorReadingFile},
    };
    for (const Case& c : cases) {
        const std::string path = Write(c.bytes);
        // Only the constructor runs inside the lambda, so the code must come from opening the file
        // and not from a later read.
        EXPECT_EQ(DsplCodeOf([&] { IQTReader r(path.c_str()); }), c.code) << c.name;
    }
    // A file that is not there has its own code, distinct from the read error of an empty file.
    EXPECT_EQ(DsplCodeOf([&] { IQTReader r((m_dir.path() / "none").c_str()); }), DSPLErrorCode::ErrorOpeningFile);
}

// The data calls reopen the file by name: a name far longer than any fixed buffer still names
// this file and no other.
TEST_F(IQTReaderTest, LongFileNameIsKeptWhole) {
    fs::path dir = m_dir.path();
    // Six directory names of 200 characters plus their separators add 1206 characters, while each
    // single name stays within the 255 that common file systems allow.
    for (int i = 0; i < 6; ++i) dir /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(dir);
    const fs::path path = dir / "capture.iqt";
    oxv_test::WriteBytes(path, BuildIqt("FFTPoints 8 ValidFrames 1 BlockSize 1", 1, DefaultIqtPair));
    ASSERT_GT(path.string().size(), 1200u);
    const IQTReader r(path.c_str());
    DSPL::VecCplx32 out;
    ASSERT_TRUE(r.GetIQData(0, 1, nullptr, out));
    EXPECT_EQ(out[5], Expected(r, 0, 5));
}

// Fuzz table: the file cut at every byte of the header and of the first frame (and a few
// later places), and corrupted digits, keys and values. Every case ends in a listed code or a
// read that matches the stored pairs; never a crash, an assertion or stale data.
void ExpectListedOrCorrect(const IQTReader& r, const std::string& what) {
    // An invalid parameter is a proper outcome here, because a damaged header may declare no valid
    // frame or no block, which puts even frame 0 out of range. A failure to open is not listed,
    // since the file exists.
    static const std::set<DSPLErrorCode> listed = {DSPLErrorCode::ErrorReadingFile, DSPLErrorCode::FileTypeError,
                                                   DSPLErrorCode::InvalidInputParameter};
    DSPL::VecCplx32 out;
    const DSPLErrorCode scaled = DsplCodeOf([&] { r.GetIQData(0, 1, nullptr, out); });
    if (scaled == DSPLErrorCode::NoError) {
        ASSERT_EQ(out.GetSize(), r.m_FFTPoints) << what;
        // The length comes from the damaged header, so each sample delivered is checked, however
        // many the header now asks for.
        for (int k = 0; k < r.m_FFTPoints; ++k) ASSERT_EQ(out[k], Expected(r, 0, k)) << what << " k " << k;
    } else {
        EXPECT_TRUE(listed.count(scaled)) << what << " code " << static_cast<int>(scaled);
    }
    DSPL::VecReal32 a, b;
    const DSPLErrorCode raw = DsplCodeOf([&] { r.GetRawIQAPData(0, 1, nullptr, a, b); });
    if (raw == DSPLErrorCode::NoError) {
        ASSERT_EQ(a.GetSize(), 1024) << what;
        // The raw length does not depend on FFTPoints. Checking the last pair shows that a frame
        // cut short was not passed off as complete.
        EXPECT_EQ(a[1023], DefaultIqtPair(0, 1023).second) << what;
    } else {
        EXPECT_TRUE(listed.count(raw)) << what;
    }
    DSPL::VecReal32 t1, t2;
    const DSPLErrorCode flat = DsplCodeOf([&] { r.GetFlatness(nullptr, t1, t2); });
    if (flat == DSPLErrorCode::NoError) {
        // Only the table length is checked for the flatness read, not its values.
        ASSERT_EQ(t1.GetSize(), r.m_FFTPoints) << what;
    } else {
        EXPECT_TRUE(listed.count(flat)) << what;
    }
}

TEST_F(IQTReaderTest, FuzzCutsAndCorruptions) {
    const std::string header = "FFTPoints=16\r\nValidFrames=2\r\nBlockSize=2\r\nMaxInputLevel=-10\r\n";
    const Bytes good = BuildIqt(header, 2, DefaultIqtPair);
    // One count byte, two length digits and 61 header bytes make 64. The 2 holds only while the
    // header text has 10 to 99 characters.
    const std::size_t headerEnd = 1 + 2 + header.size();
    std::vector<std::size_t> cuts;
    for (std::size_t c = 0; c <= headerEnd + 4120; ++c) cuts.push_back(c);
    // This cut drops a single byte from the last frame, so the first frame is still whole.
    cuts.push_back(good.size() - 1);
    const std::string path = (m_dir.path() / "fuzz.iqt").string();
    for (std::size_t cut : cuts) {
        oxv_test::WriteBytes(path, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        const std::string what = "cut " + std::to_string(cut);
        // The pointer lets the constructor run inside the lambda, where its error is caught, while
        // the reader stays alive for the data checks.
        std::unique_ptr<IQTReader> r;
        const DSPLErrorCode made = DsplCodeOf([&] { r = std::make_unique<IQTReader>(path.c_str()); });
        if (made != DSPLErrorCode::NoError) {
            EXPECT_TRUE(made == DSPLErrorCode::ErrorReadingFile || made == DSPLErrorCode::FileTypeError) << what;
            // Once the 64 header bytes are present the constructor must succeed, even with no
            // frame data; missing samples are for the read calls to report. A cut inside the
            // header may fail or still parse.
            EXPECT_LT(cut, headerEnd) << what;
            continue;
        }
        ExpectListedOrCorrect(*r, what);
    }

    struct Mutation {
        std::size_t offset;
        char byte;
    };
    std::vector<Mutation> mutations;
    // Eight values at each of 64 positions give 512 files. A few equal the original byte and leave
    // the capture intact, which the checks accept as well.
    for (std::size_t i = 0; i < headerEnd; ++i) {
        for (char c : {'0', '9', 'x', '=', ' ', '-', '\0', '\n'}) mutations.push_back({i, c});
    }
    for (const Mutation& m : mutations) {
        // Each mutation starts from a fresh copy, so exactly one position is touched at a time.
        Bytes b = good;
        b[m.offset] = m.byte;
        oxv_test::WriteBytes(path, b);
        // The byte is promoted to int, so the message shows its code, 48 for '0', and stays
        // readable for NUL and newline.
        const std::string what = "byte " + std::to_string(m.offset) + " = " + std::to_string(m.byte);
        std::unique_ptr<IQTReader> r;
        const DSPLErrorCode made = DsplCodeOf([&] { r = std::make_unique<IQTReader>(path.c_str()); });
        if (made != DSPLErrorCode::NoError) {
            EXPECT_TRUE(made == DSPLErrorCode::ErrorReadingFile || made == DSPLErrorCode::FileTypeError) << what;
            continue;
        }
        // A header whose length digits changed no longer points at the frames; the reads may
        // deliver what lies there, so only the frame-aligned files are checked for values.
        if (r->m_dataOffset == static_cast<DSPL::Int64>(headerEnd)) {
            ExpectListedOrCorrect(*r, what);
        } else {
            // Turning the length 61 into 91, for example, moves the data offset from 64 to 94,
            // into the middle of a frame. The codes are dropped because the calls need only
            // return, whatever they find there.
            DSPL::VecCplx32 out;
            DSPL::VecReal32 a, q;
            DsplCodeOf([&] { r->GetIQData(0, 1, nullptr, out); });
            DsplCodeOf([&] { r->GetRawIQAPData(0, 1, nullptr, a, q); });
            DsplCodeOf([&] { r->GetFlatness(nullptr, a, q); });
        }
    }
}

}  // namespace
