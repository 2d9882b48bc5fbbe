// The KIQ reader on files in the IQ streaming writer's layout: header values, data-set
// positions checked against the stored integers, both sample formats, the argument checks,
// and every cut or corrupted file ending in a listed code or a correct read.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "CaptureFixtures.h"
#include "dspl/files/KIQReader.h"
#include "support/TempDir.h"

namespace {

using DSPL::DSPLErrorCode;
using DSPL::KIQReader;
using oxv_test::Bytes;
using oxv_test::BuildKiq;
using oxv_test::DsplCodeOf;
using oxv_test::KiqSpec;

// Stored integers of sample i of set s in the default fixture.
std::pair<std::int32_t, std::int32_t> Stored(int s, int i) { return {s * 100000 + i, -i}; }

KiqSpec Small(int sets = 3, int samples = 400) {
    KiqSpec spec;
    spec.dataSets = sets;
    spec.numberSamples = samples;
    spec.scaling = 0.5;
    spec.triggerPositions = {1e-6, 2e-6, 3e-6};
    spec.timestampOffsets = {0.25, 0.5, 0.75};
    return spec;
}

class KIQReaderTest : public testing::Test {
protected:
    std::string Write(const Bytes& bytes) {
        const std::string path = (m_dir.path() / "c.kiq").string();
        oxv_test::WriteBytes(path, bytes);
        return path;
    }
    oxv_test::TempDir m_dir;
};

TEST_F(KIQReaderTest, HeaderValuesOfTheWriterLayout) {
    KiqSpec spec = Small();
    spec.minHeaderBytes = 4096;
    const Bytes file = BuildKiq(spec);
    ASSERT_EQ(oxv_test::KiqDataOffset(file), 4096u);
    ASSERT_EQ(std::string(file.begin(), file.begin() + 28), "<DataFile offset=\"000004096\"");
    KIQReader r(Write(file).c_str());
    EXPECT_EQ(r.ExtractBinDataOffset(), 4096);
    EXPECT_EQ(r.DataSetCount(), 3);

    KIQReader::AcqInfoStruct acq;
    r.QueryAcqInfo(acq);
    EXPECT_EQ(acq.samplingFrequency, 1.25e7);  // its own line, not the Frequency one
    EXPECT_EQ(acq.frequency, 1.5e9);
    EXPECT_EQ(acq.numberSamples, 400);
    EXPECT_EQ(acq.acquisitionBandwidth, 1e7);
    EXPECT_EQ(acq.maxSpan, 1e7);  // not the MaxBoardSpan line
    EXPECT_EQ(acq.rfAttenuation, 5);
    EXPECT_EQ(acq.referenceLevel, 0);
    EXPECT_EQ(acq.scaling, 0.5);

    KIQReader::DataSetInfoStruct set;
    r.QueryDataSetInfo(set, 2);
    EXPECT_DOUBLE_EQ(set.triggerPosition, 3e-6);
    EXPECT_DOUBLE_EQ(set.timestampOffset, 0.75);
    KIQReader::SetupInfoStruct setup;
    r.QuerySetupInfo(setup);
    EXPECT_EQ(setup.analysisOffset, 0);
    EXPECT_EQ(setup.analysisLengthRequested, 0);
    EXPECT_EQ(DsplCodeOf([&] { r.QueryDataSetInfo(set, 3); }), DSPLErrorCode::InvalidInputParameter);
    EXPECT_EQ(DsplCodeOf([&] { r.QueryDataSetInfo(set, -1); }), DSPLErrorCode::InvalidInputParameter);

    spec.analysisValues = true;
    KIQReader withSetup(Write(BuildKiq(spec)).c_str());
    withSetup.QuerySetupInfo(setup);
    EXPECT_EQ(setup.analysisOffset, 12.5);
    EXPECT_EQ(setup.analysisLengthRequested, 1024);

    double v = 0;
    EXPECT_TRUE(r.GetValueFromKey("<Scaling>2.5E-3</Scaling>", "Scaling", v));
    EXPECT_EQ(v, 2.5e-3);
    EXPECT_FALSE(r.GetValueFromKey("<Scaling>7", "Scaling", v));
}

TEST_F(KIQReaderTest, DataSetsSitWhereTheHeaderSays) {
    KIQReader r(Write(BuildKiq(Small())).c_str());
    DSPL::VecCplx64 set2;
    r.ReadIQSamples(set2, 2);
    ASSERT_EQ(set2.GetSize(), 400);
    // Data set 2 starts at offset + 16 x numberSamples: its first stored pair is {200000, 0}.
    for (int i : {0, 1, 399}) {
        EXPECT_EQ(set2[i].re, Stored(2, i).first * 0.5) << i;
        EXPECT_EQ(set2[i].im, Stored(2, i).second * 0.5) << i;
    }
    DSPL::VecCplx64 whole, part;
    r.ReadIQSamples(whole, 1);
    r.ReadIQSamples(part, 1, 100, 250);
    ASSERT_EQ(part.GetSize(), 250);
    for (int i = 0; i < 250; ++i) ASSERT_EQ(part[i], whole[100 + i]) << i;
    r.ReadIQSamples(part, 1, 150, 250);  // start + count == numberSamples
    EXPECT_EQ(part[249], whole[399]);

    DSPL::VecCplx32 all;
    r.ReadAllDataSetsIQSamples(all);
    ASSERT_EQ(all.GetSize(), 1200);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(all[k * 400 + 7].re, static_cast<float>(Stored(k, 7).first) * 0.5f) << k;
    DSPL::VecCplx64 all64;
    r.ReadAllDataSetsIQSamples(all64);
    EXPECT_EQ(all64[800], set2[0]);
}

TEST_F(KIQReaderTest, SixteenBitFilesAreReadAsSixteenBitPairs) {
    KiqSpec spec = Small(2, 64);
    spec.numberFormat = "Int16";
    spec.scaling = 1.0 / 4096;
    spec.sample = [](int s, int i) { return std::pair<std::int32_t, std::int32_t>{s * 1000 - i, i - 32000}; };
    const Bytes file = BuildKiq(spec);
    EXPECT_EQ(file.size(), oxv_test::KiqDataOffset(file) + 2u * 64 * 4);
    KIQReader r(Write(file).c_str());
    DSPL::VecCplx64 out;
    r.ReadIQSamples(out, 1, 10, 5);
    EXPECT_EQ(out[0].re, (1000 - 10) / 4096.0);
    EXPECT_EQ(out[4].im, (14 - 32000) / 4096.0);
    DSPL::VecCplx32 all;
    r.ReadAllDataSetsIQSamples(all);
    EXPECT_EQ(all.GetSize(), 128);
    EXPECT_EQ(all[127].re, static_cast<float>(1000 - 63) * static_cast<float>(1.0 / 4096));
}

TEST_F(KIQReaderTest, ArgumentChecks) {
    KIQReader r(Write(BuildKiq(Small())).c_str());
    DSPL::VecCplx32 out;
    struct Case {
        int set, start, count;
    };
    for (const Case& c : {Case{3, 0, 1}, Case{-1, 0, 1}, Case{0, 150, 251}, Case{0, -1, 2}, Case{0, 0, -1},
                          Case{0, 0x7FFFFFFF, 2}}) {
        EXPECT_EQ(DsplCodeOf([&] { r.ReadIQSamples(out, c.set, c.start, c.count); }), DSPLErrorCode::InvalidInputParameter)
            << c.set << " " << c.start << " " << c.count;
    }
    EXPECT_EQ(DsplCodeOf([&] { r.ReadIQSamples(out, 3); }), DSPLErrorCode::InvalidInputParameter);
    r.ReadIQSamples(out, 0, 400, 0);
    EXPECT_EQ(out.GetSize(), 0);
}

// The binary part is never taken for header text: data bytes that spell "<DataSet>" lines do
// not add data sets.
TEST_F(KIQReaderTest, BinaryPartIsNotReadAsText) {
    Bytes file = BuildKiq(Small());
    const std::string fake = "\n<DataSet>\n<TriggerPosition units=\"Seconds\">9</TriggerPosition>\n/DataSetsCollection\n";
    std::memcpy(file.data() + oxv_test::KiqDataOffset(file) + 8, fake.data(), fake.size());
    KIQReader r(Write(file).c_str());
    EXPECT_EQ(r.DataSetCount(), 3);
    DSPL::VecCplx32 all;
    r.ReadAllDataSetsIQSamples(all);
    EXPECT_EQ(all.GetSize(), 1200);
}

TEST_F(KIQReaderTest, FilesThatAreNotAccepted) {
    const Bytes good = BuildKiq(Small());
    const std::string text(good.begin(), good.begin() + static_cast<long>(oxv_test::KiqDataOffset(good)));
    auto replaced = [&](const std::string& from, const std::string& to) {
        Bytes b = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // Same length keeps the data offset right.
        std::string repl = to;
        repl.resize(from.size(), ' ');
        std::memcpy(b.data() + at, repl.data(), repl.size());
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        DSPLErrorCode code;
    };
    Bytes truncated = good;
    truncated.pop_back();
    const Case cases[] = {
        {"not a KIQ file", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, DSPLErrorCode::FileTypeError},
        {"no offset key", replaced("DataFile offset=", "DataFile ofset=x"), DSPLErrorCode::FileTypeError},
        {"offset not a number", replaced("offset=\"0", "offset=\"x"), DSPLErrorCode::ErrorReadingFile},
        {"offset past the end", replaced("offset=\"0", "offset=\"9"), DSPLErrorCode::ErrorReadingFile},
        {"seven acquisition values", replaced("<MaxSpan units", "<MinSpan units"), DSPLErrorCode::ErrorReadingFile},
        {"no DataSetsCollection end", replaced("</DataSetsCollection>", "</DataSetsKollection>"), DSPLErrorCode::ErrorReadingFile},
        {"no setup end", replaced("</Setup>", "</Satup>"), DSPLErrorCode::ErrorReadingFile},
        {"zero samples", replaced("<NumberSamples>000000000000400", "<NumberSamples>000000000000000"), DSPLErrorCode::ErrorReadingFile},
        {"more samples than stored", replaced("<NumberSamples>000000000000400", "<NumberSamples>000000000000401"), DSPLErrorCode::ErrorReadingFile},
        {"huge sample count", replaced("<NumberSamples>000000000000400", "<NumberSamples>999999999999999"), DSPLErrorCode::ErrorReadingFile},
        {"float samples", replaced("<NumberFormat>Int32", "<NumberFormat>Float"), DSPLErrorCode::FileTypeError},
        // One data set fewer still fits the file: the reader takes the two it finds.
        {"one data set unmarked", replaced("<DataSet>", "<DataSot>"), DSPLErrorCode::NoError},
        {"last byte missing", truncated, DSPLErrorCode::ErrorReadingFile},
    };
    for (const Case& c : cases) {
        const std::string path = Write(c.bytes);
        EXPECT_EQ(DsplCodeOf([&] { KIQReader r(path.c_str()); }), c.code) << c.name;
    }
    EXPECT_EQ(DsplCodeOf([&] { KIQReader r((m_dir.path() / "none").c_str()); }), DSPLErrorCode::ErrorOpeningFile);
}

// A scaling the single-precision reads cannot carry (a stored full-scale value becomes an
// infinity, or the scaling itself is no normal float) is refused at open; the edges inside pass.
TEST_F(KIQReaderTest, ScalingOutsideFloatRangeIsRefused) {
    const struct {
        double scaling;
        DSPLErrorCode code;
    } cases[] = {
        {1e200, DSPLErrorCode::ErrorReadingFile},  {-1e200, DSPLErrorCode::ErrorReadingFile},
        {2e29, DSPLErrorCode::ErrorReadingFile},   {1e-50, DSPLErrorCode::ErrorReadingFile},
        {-1e-39, DSPLErrorCode::ErrorReadingFile}, {1.5e29, DSPLErrorCode::NoError},
        {-1e-37, DSPLErrorCode::NoError},          {0.0, DSPLErrorCode::NoError},
    };
    for (const auto& c : cases) {
        KiqSpec spec = Small(1, 4);
        spec.scaling = c.scaling;
        const std::string path = Write(BuildKiq(spec));
        std::unique_ptr<KIQReader> r;
        ASSERT_EQ(DsplCodeOf([&] { r = std::make_unique<KIQReader>(path.c_str()); }), c.code) << c.scaling;
        if (!r) continue;
        DSPL::VecCplx32 all;
        r->ReadAllDataSetsIQSamples(all);
        for (int i = 0; i < all.GetSize(); ++i) {
            EXPECT_TRUE(std::isfinite(all[i].re) && std::isfinite(all[i].im)) << c.scaling;
        }
    }
}

// Fuzz table: cut at every byte of the header and of the first data set, and corrupted digits,
// keys and values. Each ends in a listed code or a read that matches the stored integers.
TEST_F(KIQReaderTest, FuzzCutsAndCorruptions) {
    const KiqSpec spec = Small(2, 8);
    const Bytes good = BuildKiq(spec);
    const std::size_t offset = oxv_test::KiqDataOffset(good);
    const std::string path = (m_dir.path() / "fuzz.kiq").string();

    auto check = [&](const std::string& what) {
        std::unique_ptr<KIQReader> r;
        const DSPLErrorCode made = DsplCodeOf([&] { r = std::make_unique<KIQReader>(path.c_str()); });
        if (made != DSPLErrorCode::NoError) {
            EXPECT_TRUE(made == DSPLErrorCode::ErrorReadingFile || made == DSPLErrorCode::FileTypeError) << what;
            return false;
        }
        KIQReader::AcqInfoStruct acq;
        r->QueryAcqInfo(acq);
        DSPL::VecCplx64 all;
        const DSPLErrorCode read = DsplCodeOf([&] { r->ReadAllDataSetsIQSamples(all); });
        if (read != DSPLErrorCode::NoError) {
            EXPECT_TRUE(read == DSPLErrorCode::ErrorReadingFile || read == DSPLErrorCode::InvalidInputParameter) << what;
            return true;
        }
        EXPECT_EQ(all.GetSize(), r->DataSetCount() * acq.numberSamples) << what;
        // When the layout is the stored one, the values are the stored ones.
        if (r->ExtractBinDataOffset() == static_cast<int>(offset) && acq.numberSamples == 8 && all.GetSize() > 9) {
            EXPECT_EQ(all[9].re, Stored(1, 1).first * acq.scaling) << what;
        }
        return true;
    };

    for (std::size_t cut = 0; cut < offset + 8 * 8; ++cut) {
        oxv_test::WriteBytes(path, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_FALSE(check("cut " + std::to_string(cut))) << cut;
    }
    for (std::size_t i = 0; i < offset; i += 3) {
        for (char c : {'0', '9', '<', '"', '\n', '\0'}) {
            Bytes b = good;
            b[i] = c;
            oxv_test::WriteBytes(path, b);
            check("byte " + std::to_string(i) + " = " + std::to_string(c));
        }
    }
    oxv_test::WriteBytes(path, good);
    EXPECT_TRUE(check("intact"));
}

}  // namespace
