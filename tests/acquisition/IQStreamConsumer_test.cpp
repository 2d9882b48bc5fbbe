// The IQ stream consumer fed frames directly: block assembly across uneven frame splits equals
// one pass of the processing, time stamps and triggers land where the frame footers put them,
// rings, client sizes and status follow their rules, and the three file formats read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/IQStreamConsumer.h"
#include "shared/FileDescriptorIO.h"
#include "support/IFStreamRig.h"
#include "support/ProducerRig.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace OXV_API {

// The file writer's steps, run one by one: open a recording, append a block as the writer
// thread does (data first, then the header update), format the whole header afresh.
struct IQStreamFilesProbe {
    static ReturnStatus Open(IQStreamConsumer& c) { return c._InitializeFileOutput(); }
    static bool AppendBlock(IQStreamConsumer& c, std::uint64_t pairs, std::uint32_t status, bool headerUpdate = true) {
        const std::vector<std::uint8_t> data(pairs * static_cast<std::uint64_t>(c._bytesPerPair), 0x5a);
        if (!WriteAll(fileno(c._dataFile), data.data(), data.size())) return false;
        if (c._samplesWritten.load() == 0) {
            c._firstSampleTimestamp = 123456;
            c._firstSampleSeconds = 1700000000;
            c._firstSampleNanoseconds = 250000000;
        }
        c._samplesWritten = c._samplesWritten.load() + pairs;
        c._fileAcqStatus = status;
        return !headerUpdate || c.WriteHeaderInPlace();
    }
    static std::string FreshHeader(IQStreamConsumer& c) {
        const std::vector<std::uint8_t> h = c._FormatHeaderInfo();
        return std::string(h.begin(), h.end());
    }
    static void Close(IQStreamConsumer& c) { c._FinalizeFileOutput(); }
};

}  // namespace OXV_API

namespace {

using namespace OXV_API;
namespace fs = std::filesystem;

// A deterministic IF signal: a tone plus a slow ramp, so any misplaced sample shows.
std::int16_t Sample(std::uint64_t n) {
    return static_cast<std::int16_t>(std::lround(9000 * std::cos(0.37 * static_cast<double>(n)) +
                                                 static_cast<double>(n % 977) - 488));
}

std::vector<std::uint8_t> Frame(std::uint32_t index, std::uint16_t flags = 0, std::uint16_t trigger1 = 0,
                                std::uint32_t counterOffset = 1) {
    std::vector<std::uint8_t> f(kDataFrameBytes, 0);
    const std::uint64_t first = std::uint64_t{index} * kSamplesPerFrame;
    for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
        Footer::Put16(f.data(), 2 * i, static_cast<std::uint16_t>(Sample(first + i)));
    }
    Footer::Put32(f.data(), Footer::kFrameCounter, index + counterOffset);
    Footer::SetTimestamp(f.data(), 1000 + first);
    Footer::SetFlags(f.data(), flags);
    Footer::SetTrigger1Index(f.data(), trigger1);
    return f;
}

struct Rig {
    oxv_test::TestProducerHost producer;
    oxv_test::TestIFStreamHost host;
    IQStreamConsumer consumer{producer.core, &host};
};

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = oxv_test::kHangGuard) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(IQStreamConsumer, SettingsFollowTheirRules) {
    Rig rig;
    IQStreamConsumer& c = rig.consumer;
    double valid = 0;
    EXPECT_EQ(c.SetAcqBW(1), 0);
    EXPECT_EQ(c.TotalDecimation(), 8192);
    EXPECT_EQ(c.GetClientBufferSize(), 256);  // S = 128 at decimation 8192
    EXPECT_EQ(c.SetAcqBW(50e6), 1303);
    EXPECT_EQ(c.GetIsValidAcqBandwidth(50e6, &valid), 1303);
    EXPECT_EQ(valid, 40e6);
    EXPECT_EQ(c.TotalDecimation(), 2);
    // client sizes at decimation 2: S = 65536
    struct Case {
        int request, expected;
    };
    for (const Case k : {Case{0, 131072}, Case{100000, 65536}, Case{1000000, 524288}, Case{200000, 196608}}) {
        c.SetClientOutputSize(k.request, k.request);
        EXPECT_EQ(c.GetClientBufferSize(), k.expected) << k.request;
        EXPECT_EQ(c.GetClientMinimumSize(), k.expected) << k.request;
    }
    EXPECT_EQ(c.SetOutputConfiguration(7, 0), 302);
    EXPECT_EQ(c.SetOutputConfiguration(1, 0), 1301);  // KIQ with float
    EXPECT_EQ(c.SetOutputConfiguration(2, 9), 302);   // no such sample type
    EXPECT_EQ(IQStreamConsumer::SetInputBufferTimeLength(20), 302);
    EXPECT_EQ(IQStreamConsumer::GetInputBufferTimeLength(), 10.0);
    EXPECT_EQ(IQStreamConsumer::SetInputBufferTimeLength(-1), 0);
    EXPECT_EQ(IQStreamConsumer::GetInputBufferTimeLength(), 0.25);
}

TEST(IQStreamConsumer, RingCapacitiesAndAllocationFailure) {
    Rig rig;
    IQStreamConsumer& c = rig.consumer;
    c.SetOutputConfiguration(0, 0);
    c.SetAcqBW(40e6);
    ASSERT_EQ(c.Start(), 0);
    EXPECT_EQ(c.InputRingCapacity(), 13991936);
    EXPECT_EQ(c.OutputRingCapacity(), 854 * 32768);
    EXPECT_EQ(c.Start(), 0);  // already running: nothing changes
    c.Stop();
    c.SetAcqBW(1);
    ASSERT_EQ(c.Start(), 0);
    EXPECT_EQ(c.OutputRingCapacity(), 32768);
    c.Stop();
    IQStreamConsumer::FailNextAllocationForTesting();
    EXPECT_EQ(c.Start(), 301);
    EXPECT_FALSE(c.GetEnabled());
    EXPECT_FALSE(c.IsActive());
}

// Reads everything the consumer delivers until `total` samples arrived.
struct Collected {
    std::vector<DSPL::Cplx32> samples;
    std::vector<std::uint64_t> blockTimestamps;  // of each read
    std::vector<std::size_t> readStarts;
    std::vector<std::int64_t> triggers;  // global output positions
    std::uint32_t statusOr = 0;
};

Collected Drain(IQStreamConsumer& c, std::size_t total) {
    Collected out;
    std::vector<DSPL::Cplx32> buffer(static_cast<std::size_t>(c.GetClientBufferSize()));
    WaitFor([&] {
        const int n = c.GetIQData(buffer.data());
        if (n > 0) {
            IQSTRMIQINFO info{};
            c.GetIQDataInfo(&info);
            out.readStarts.push_back(out.samples.size());
            out.blockTimestamps.push_back(info.timestamp);
            for (int t = 0; t < info.triggerCount; ++t) {
                out.triggers.push_back(static_cast<std::int64_t>(out.samples.size()) + info.triggerIndices[t]);
            }
            out.statusOr |= info.acqStatus;
            out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + n);
        }
        return out.samples.size() >= total;
    });
    return out;
}

TEST(IQStreamConsumer, UnevenFrameSplitsEqualOnePassWithTimestampsAndTriggers) {
    Rig rig;
    IQStreamConsumer& c = rig.consumer;
    c.SetParameters(-10, 1e9, 28.9e6, 112e6, 2.0);
    c.SetAcqBW(40e6);
    c.SetOutputConfiguration(0, 0);
    ASSERT_EQ(c.Start(), 0);
    // frame 1184 starts at fill 8000 of its block: its trigger at 8000 goes to the next block at 7808
    constexpr std::uint32_t kFrames = 1200;
    for (std::uint32_t k = 0; k < kFrames; ++k) {
        auto f = k == 1184 ? Frame(k, FooterFlag::kTrigger1, 8000) : Frame(k);
        c.CopyFrame(f.data());
    }
    // reads come in the default minimum of 4 blocks: the last partial group stays unread
    const std::size_t blocks = kFrames * kSamplesPerFrame / 65536 / 4 * 4;
    const Collected got = Drain(c, blocks * 32768);
    c.Stop();
    ASSERT_EQ(got.samples.size(), blocks * 32768);

    // one pass over the same samples
    IQStreamProcessing p;
    p.SetParams(28.9e6, 112e6, 40e6, 2.0, 65536);
    double scale = 0, delay = 0;
    p.Setup(-1, &scale, &delay);
    std::vector<std::int16_t> x(65536);
    DSPL::VecReal32 i, q, i2, q2;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < 65536; ++k) x[k] = Sample(b * 65536 + k);
        p.ApplyStage1(x.data(), 65536, i, q);
        p.ApplyStage2(0, i, i2);
        p.ApplyStage2(1, q, q2);
        DSPL::VecCplx32 z(i2.GetSize());
        for (int k = 0; k < i2.GetSize(); ++k) z[k] = DSPL::Cplx32(i2[k], q2[k]);
        p.ApplyStage3(z);
        for (int k = 0; k < z.GetSize(); ++k) {
            const DSPL::Cplx32 v = got.samples[b * 32768 + static_cast<std::size_t>(k)];
            ASSERT_EQ(v.re, z[k].re) << b << " " << k;
            ASSERT_EQ(v.im, z[k].im) << b << " " << k;
        }
    }
    // each read's time stamp: its first input sample minus the rounded delay (15)
    for (std::size_t r = 0; r < got.readStarts.size(); ++r) {
        EXPECT_EQ(got.blockTimestamps[r], 1000 + got.readStarts[r] * 2 - 15) << r;
    }
    // the trigger: input block 147 at 6 x 8192 + 7808 = 56960 -> output Round((56960 + 15) / 2)
    ASSERT_EQ(got.triggers.size(), 1u);
    EXPECT_EQ(got.triggers[0], 147 * 32768 + 28488);
    EXPECT_EQ(got.statusOr & 0x2u, 0u);  // no discontinuity
}

TEST(IQStreamConsumer, LostFramesGapsAndOutputFillShowInTheStatus) {
    Rig rig;
    IQStreamConsumer& c = rig.consumer;
    ASSERT_EQ(IQStreamConsumer::SetOutputBufferTimeLength(0.1), 0);
    c.SetAcqBW(40e6);
    ASSERT_EQ(c.Start(), 0);
    // counter 10 -> 13 adds 2 lost; the time stamps jump too (a gap)
    for (std::uint32_t k = 0; k < 1200; ++k) {
        const std::uint32_t index = k < 500 ? k : k + 2;
        auto f = Frame(index, 0, 0, 10);
        c.CopyFrame(f.data());
    }
    ASSERT_TRUE(WaitFor([&] { return static_cast<IQStreamConsumer::AcqInfo*>(c.GetAcqInfo(1))->stage3Blocks >= 149; }));
    const Collected got = Drain(c, 148 * 32768);
    c.Stop();
    IQStreamConsumer::SetOutputBufferTimeLength(-1);
    EXPECT_EQ(c.FramesLost(), 2u);
    EXPECT_EQ(c.FramesTaken(), 1200u);
    EXPECT_NE(got.statusOr & 0x0002u, 0u);  // the gap
    EXPECT_NE(got.statusOr & 0x0010u, 0u);  // the output ring ran above 75 %
    EXPECT_NE(got.statusOr & (0x0002u << 16), 0u);
    c.ClearAcqStatus();
}

// Two threads read one stream at once (a caller and the IQ-block consumer's stream thread, or
// two callers): every read's information belongs to that read's own samples, and the int16
// conversion of one read never takes the other's samples. Each read is checked against a
// single reader's run over the same frames, found by its time stamp.
TEST(IQStreamConsumer, ConcurrentReadersEachGetTheirOwnSamplesAndInformation) {
    using Read = std::vector<std::int16_t>;
    auto fill = [](IQStreamConsumer& c) {
        c.SetAcqBW(40e6);
        c.SetOutputConfiguration(IQSOD_CLIENT, IQSODT_INT16);
        c.SetClientOutputSize(1, 1);  // two blocks a read: more reads to interleave
        if (c.Start() != 0) return false;
        for (std::uint32_t k = 0; k < 1200; ++k) c.CopyFrame(Frame(k).data());
        return WaitFor([&] { return static_cast<IQStreamConsumer::AcqInfo*>(c.GetAcqInfo(1))->stage3Blocks >= 148; });
    };
    constexpr std::size_t kReads = 74;  // of the 148 blocks made
    std::map<std::uint64_t, Read> reference;
    {
        Rig rig;
        IQStreamConsumer& c = rig.consumer;
        ASSERT_TRUE(fill(c));
        Read buffer(2 * static_cast<std::size_t>(c.GetClientBufferSize()));
        while (reference.size() < kReads) {
            IQSTRMIQINFO info{};
            const int n = c.GetIQData(buffer.data(), &info);
            ASSERT_GT(n, 0);
            reference[info.timestamp] = Read(buffer.begin(), buffer.begin() + 2 * n);
        }
        c.Stop();
    }
    Rig rig;
    IQStreamConsumer& c = rig.consumer;
    ASSERT_TRUE(fill(c));
    std::atomic<std::size_t> reads{0};
    std::atomic<int> wrongSamples{0}, unknownStamps{0};
    std::mutex seenMutex;
    std::set<std::uint64_t> seen;
    auto reader = [&] {
        Read buffer(2 * static_cast<std::size_t>(c.GetClientBufferSize()));
        const auto end = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
        while (reads.load() < kReads && std::chrono::steady_clock::now() < end) {
            IQSTRMIQINFO info{};
            const int n = c.GetIQData(buffer.data(), &info);
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            ++reads;
            const auto it = reference.find(info.timestamp);
            if (it == reference.end()) {
                ++unknownStamps;
            } else if (!std::equal(it->second.begin(), it->second.end(), buffer.begin())) {
                ++wrongSamples;
            }
            std::lock_guard lock(seenMutex);
            seen.insert(info.timestamp);
        }
    };
    std::thread other(reader);
    reader();
    other.join();
    c.Stop();
    EXPECT_EQ(reads.load(), kReads);
    EXPECT_EQ(unknownStamps.load(), 0);
    EXPECT_EQ(wrongSamples.load(), 0);
    EXPECT_EQ(seen.size(), kReads) << "a time stamp handed out twice";
}

TEST(IQStreamConsumer, ClientSampleLimitStopsTheStream) {
    Rig rig;
    IQStreamConsumer& c = rig.consumer;
    c.SetAcqBW(40e6);
    c.SetClientOutputSamples(100000);
    ASSERT_EQ(c.Start(), 0);
    for (std::uint32_t k = 0; k < 100; ++k) {
        auto f = Frame(k);
        c.CopyFrame(f.data());
    }
    EXPECT_TRUE(WaitFor([&] { return !c.GetEnabled(); }));
    EXPECT_EQ(c.SampleLimit(), 100000u);
    c.Stop();
}

// ---- files ----

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Field(const std::string& header, const std::string& key) {
    const auto at = header.find(key + ":");
    if (at == std::string::npos) return {};
    const auto end = header.find("\r\n", at);
    return header.substr(at + key.size() + 1, end - at - key.size() - 1);
}

// Starts a file recording of `ms` milliseconds and feeds frames until it stops itself.
void Record(IQStreamConsumer& c, int ms) {
    c.SetDiskFileLength(ms);
    ASSERT_EQ(c.Start(), 0);
    for (std::uint32_t k = 0; k < 4000 && c.GetEnabled(); ++k) {
        auto f = Frame(k);
        c.CopyFrame(f.data());
        if (k % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(WaitFor([&] { return !c.GetEnabled(); }));
    c.Stop();
}

TEST(IQStreamConsumer, SiqFilesReadBackWithTheirCounts) {
    Rig rig;
    oxv_test::TempDir dir;
    IQStreamConsumer& c = rig.consumer;
    c.SetAcqBW(40e6);
    const std::wstring base = (dir.path() / "rec").wstring();
    c.SetDiskFilename(L"", base.c_str());
    c.SetDiskFilenameSuffix(7);
    ASSERT_EQ(c.SetOutputConfiguration(2, 2), 0);  // SIQ, int16
    Record(c, 10);
    EXPECT_EQ(c.FileSampleLimit(), 560000u);
    const std::string file = ReadAll(dir.path() / "rec-00007.siq");
    ASSERT_EQ(file.size(), 1024u + 4u * 560000u);
    const std::string header = file.substr(0, 1024);
    EXPECT_EQ(header.rfind("OXVSIQHT:1024,1\r\n", 0), 0u);
    EXPECT_EQ(Field(header, "NumberSamples"), "560000");
    EXPECT_EQ(Field(header, "NumberFormat"), "IQ-Int16");
    EXPECT_EQ(Field(header, "SampleRate"), "56000000.000");
    EXPECT_EQ(header.back(), ' ');
    // the next recording is numbered on; the pair holds header only / data only
    ASSERT_EQ(c.SetOutputConfiguration(3, 1), 0);
    Record(c, 1);
    const std::string h = ReadAll(dir.path() / "rec-00008.siqh");
    const std::string d = ReadAll(dir.path() / "rec-00008.siqd");
    EXPECT_EQ(h.size(), 1024u);
    EXPECT_EQ(Field(h, "NumberSamples"), "56000");
    EXPECT_EQ(d.size(), 8u * 56000u);
    IQSTRMFILEINFO info{};
    c.GetFileInfo(&info);
    EXPECT_EQ(info.numberSamples, 56000u);
    EXPECT_EQ(std::wstring(info.filenames[0]), base + L"-00008.siqd");
}

TEST(IQStreamConsumer, KiqHeaderOffsetIsItsLengthAndStaysTheSame) {
    Rig rig;
    oxv_test::TempDir dir;
    IQStreamConsumer& c = rig.consumer;
    c.SetAcqBW(1);  // 13671.875 S/s
    const std::wstring base = (dir.path() / "k").wstring();
    c.SetDiskFilename(L"", base.c_str());
    c.SetDiskFilenameSuffix(-2);
    ASSERT_EQ(c.SetOutputConfiguration(1, 1), 0);
    c.fileWriteFirstBlockSkip = false;
    Record(c, 1);
    EXPECT_EQ(c.FileSampleLimit(), 100u);
    const std::string file = ReadAll(dir.path() / "k.kiq");
    const auto q = file.find("offset=\"");
    ASSERT_NE(q, std::string::npos);
    const std::size_t offset = std::stoul(file.substr(q + 8, 9));
    EXPECT_EQ(offset % 8, 0u);
    EXPECT_EQ(file.substr(offset - 1 - (offset - 1 - file.rfind("</DataFile>")), 11), "</DataFile>");
    EXPECT_EQ(file.size(), offset + 8u * 100u);
    EXPECT_NE(file.find("<NumberSamples>000000000000100</NumberSamples>"), std::string::npos);
    EXPECT_NE(file.find("<SamplingFrequency units=\"Hz\">13671.875</SamplingFrequency>"), std::string::npos);
}

template <class T>
T Le(const std::string& s, std::size_t at) {
    T v;
    std::memcpy(&v, s.data() + at, sizeof v);
    return v;
}

TEST(IQStreamConsumer, MidasFileCarriesItsSizeAndKeywords) {
    Rig rig;
    oxv_test::TempDir dir;
    IQStreamConsumer& c = rig.consumer;
    c.SetAcqBW(5e6);
    const std::wstring base = (dir.path() / "m").wstring();
    c.SetDiskFilename(L"", base.c_str());
    c.SetDiskFilenameSuffix(-2);
    ASSERT_EQ(c.SetOutputConfiguration(12, 2), 0);
    Record(c, 2);
    const std::string hdr = ReadAll(dir.path() / "m.cdif");
    const std::string det = ReadAll(dir.path() / "m.det");
    ASSERT_GE(hdr.size(), 512u);
    EXPECT_EQ(hdr.substr(0, 4), "BLUE");
    const double dataSize = Le<double>(hdr, 40);
    EXPECT_EQ(dataSize, 4.0 * 14000);
    EXPECT_GE(det.size(), 4u * 14000u);
    EXPECT_EQ(hdr.substr(52, 2), "CI");
    const std::size_t extStart = static_cast<std::size_t>(Le<std::int32_t>(hdr, 24)) * 512;
    const std::size_t extSize = static_cast<std::size_t>(Le<std::int32_t>(hdr, 28));
    ASSERT_LE(extStart + extSize, hdr.size());
    // walk the keyword records
    std::vector<std::string> names;
    for (std::size_t pos = extStart; pos + 8 <= extStart + extSize;) {
        const std::int32_t lkey = Le<std::int32_t>(hdr, pos);
        const std::int16_t lext = Le<std::int16_t>(hdr, pos + 4);
        const int ltag = static_cast<unsigned char>(hdr[pos + 6]);
        ASSERT_GE(lkey, 8);
        names.push_back(hdr.substr(pos + 8 + static_cast<std::size_t>(lkey - lext), static_cast<std::size_t>(ltag)));
        pos += static_cast<std::size_t>(lkey);
    }
    for (const char* k : {"OXV_TRIG_OFFSET", "OXV_TRIG_INDEX", "OXV_ACQ_STATUS"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), k), names.end()) << k;
    }
}

TEST(IQStreamConsumer, RecordingReadsBackToItsCountedPairsAtAnyMoment) {
    Rig rig;
    oxv_test::TempDir dir(oxv_test::MemoryTempBase());
    IQStreamConsumer& c = rig.consumer;
    c.SetAcqBW(40e6);
    const std::wstring base = (dir.path() / "live").wstring();
    c.SetDiskFilename(L"", base.c_str());
    c.SetDiskFilenameSuffix(-2);
    ASSERT_EQ(c.SetOutputConfiguration(2, 2), 0);
    c.SetDiskFileLength(0);
    ASSERT_EQ(c.Start(), 0);
    int checks = 0;
    for (std::uint32_t k = 0; k < 3000; ++k) {
        auto f = Frame(k);
        c.CopyFrame(f.data());
        if (k % 300 == 299) {
            // as a killed recorder would leave it: the header never counts more than the data
            std::string header(1024, '\0');
            std::ifstream in(dir.path() / "live.siq", std::ios::binary);
            in.read(header.data(), 1024);
            const std::uintmax_t size = fs::file_size(dir.path() / "live.siq");
            const std::string n = Field(header, "NumberSamples");
            ASSERT_FALSE(n.empty());
            EXPECT_LE(1024u + 4u * std::stoull(n), size);
            if (std::stoull(n) > 0) ++checks;
        }
    }
    c.Stop();
    EXPECT_GT(checks, 0);
    const std::string file = ReadAll(dir.path() / "live.siq");
    EXPECT_EQ(1024u + 4u * std::stoull(Field(file.substr(0, 1024), "NumberSamples")), file.size());
}

// After every block the header on disk is the one a whole rewrite would give (only its count
// and status are rewritten in place, the whole of it when the record time becomes known and
// when the count gains a digit), so a recording cut at any moment reads back up to its last
// complete block: SIQ, the SIQ pair and KIQ, the count passing from five to six digits.
TEST(IQStreamConsumer, CutRecordingReadsBackToItsLastCompleteBlock) {
    struct Case {
        int destination;
        const char* data;
        const char* header;  // empty: in the data file
    };
    for (const Case k : {Case{2, "cut.siq", ""}, Case{3, "cut.siqd", "cut.siqh"}, Case{1, "cut.kiq", ""}}) {
        SCOPED_TRACE(k.data);
        Rig rig;
        oxv_test::TempDir dir;
        IQStreamConsumer& c = rig.consumer;
        c.SetAcqBW(40e6);
        c.SetDiskFilename(L"", (dir.path() / "cut").wstring().c_str());
        c.SetDiskFilenameSuffix(-2);
        ASSERT_EQ(c.SetOutputConfiguration(k.destination, 2), 0);  // int16: 4 bytes a pair
        ASSERT_EQ(IQStreamFilesProbe::Open(c), 0);
        const bool kiq = k.destination == 1;
        const fs::path dataPath = dir.path() / k.data;
        const fs::path headerPath = *k.header != 0 ? dir.path() / k.header : dataPath;
        std::uint64_t pairs = 0;
        for (int block = 1; block <= 5; ++block) {
            const std::uint32_t status = block % 2 == 0 ? 0x20u : 0x1u;
            ASSERT_TRUE(IQStreamFilesProbe::AppendBlock(c, 32768, status));
            pairs += 32768;
            // Read as a crash would leave it.
            const std::string fresh = IQStreamFilesProbe::FreshHeader(c);
            const std::string onDisk = ReadAll(headerPath).substr(0, fresh.size());
            EXPECT_EQ(onDisk, fresh) << "block " << block;
            const std::size_t dataStart = headerPath == dataPath ? fresh.size() : 0;
            const std::uintmax_t dataBytes = fs::file_size(dataPath) - dataStart;
            const std::string count = kiq ? onDisk.substr(onDisk.find("<NumberSamples>") + 15, 15)
                                          : Field(onDisk, "NumberSamples");
            EXPECT_EQ(std::stoull(count), pairs);
            EXPECT_EQ(4u * std::stoull(count), dataBytes);
            char acq[16];
            std::snprintf(acq, sizeof acq, "0x%08X", status);
            EXPECT_NE(onDisk.find(acq), std::string::npos) << "block " << block;
        }
        // Cut inside a block: its data partly on disk, the header still counting the blocks before.
        ASSERT_TRUE(IQStreamFilesProbe::AppendBlock(c, 1000, 0, false));
        const std::string onDisk = ReadAll(headerPath);
        const std::string count = kiq ? onDisk.substr(onDisk.find("<NumberSamples>") + 15, 15) : Field(onDisk, "NumberSamples");
        EXPECT_EQ(std::stoull(count), pairs);
        IQStreamFilesProbe::Close(c);
    }
}

TEST(IQStreamConsumer, FileNamesAreNeverCut) {
    Rig rig;
    oxv_test::TempDir dir;
    IQStreamConsumer& c = rig.consumer;
    const std::wstring base = (dir.path() / std::wstring(300, L'x')).wstring();
    c.SetDiskFilename(L"", base.c_str());
    ASSERT_EQ(c.SetOutputConfiguration(2, 2), 0);
    EXPECT_EQ(c.Start(), 1302);
    EXPECT_FALSE(c.GetEnabled());
    c.SetDiskFilename(L"", (dir.path() / "no-such-dir" / "x").wstring().c_str());
    EXPECT_EQ(c.Start(), 1302);
}

TEST(IQStreamConsumer, StatusDumpOnlyIntoAFileThatExistsAndNeverAfterAMiss) {
    Rig rig;
    oxv_test::TempDir dir;
    const fs::path target = dir.path() / "iqsstatus.txt";
    IQStreamConsumer& c = rig.consumer;
    IQStreamConsumer::SetStatusFileForTesting(target.string());
    ASSERT_EQ(c.Start(), 0);
    c.Stop();
    EXPECT_FALSE(fs::exists(target));
    std::ofstream(target).close();  // now it exists, but the first miss switched the dump off
    ASSERT_EQ(c.Start(), 0);
    c.Stop();
    EXPECT_EQ(fs::file_size(target), 0u);
    IQStreamConsumer::SetStatusFileForTesting(target.string());  // the hook switches it on again
    ASSERT_EQ(c.Start(), 0);
    c.Stop();
    const std::string text = ReadAll(target);
    EXPECT_EQ(text.rfind("Device: Nom:OXV110  SN:B123456", 0), 0u);
    EXPECT_NE(text.find("TotalDelay:15.000 (IF samples)"), std::string::npos);
    IQStreamConsumer::SetStatusFileForTesting("");
}

}  // namespace
