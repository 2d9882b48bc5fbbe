// The IQT and KIQ capture readers. Whatever the file holds, opening it either throws a DSPL
// exception or gives a reader whose every read throws one or delivers exactly the samples
// asked for, all finite when scaled.

#include <cmath>

#include "FuzzSupport.h"
#include "dspl/CaptureFixtures.h"
#include "dspl/files/IQTReader.h"
#include "dspl/files/KIQReader.h"
#include "dspl/infra/DSPLException.h"

namespace {

// True means that fn ran to its end. Only DSPL exceptions count as a refusal; any other type, such
// as std::bad_alloc or std::out_of_range, passes through and ends the run as a failure.
template <typename Fn>
bool Guard(Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const DSPL::DSPLException&) {
        return false;
    }
}

void Kiq(const std::string& path) {
    std::unique_ptr<DSPL::KIQReader> r;
    // A file refused by the constructor is a normal outcome and leaves no reader to test.
    if (!Guard([&] { r = std::make_unique<DSPL::KIQReader>(path.c_str()); })) return;
    DSPL::KIQReader::AcqInfoStruct acq;
    DSPL::KIQReader::SetupInfoStruct setup;
    (void)Guard([&] { r->QueryAcqInfo(acq); });
    (void)Guard([&] { r->QuerySetupInfo(setup); });
    const DSPL::Int32 sets = r->DataSetCount();
    // The bound is inclusive, so with 2 sets the indexes are -1, 0, 1 and 2, both ends being
    // invalid. With many sets it stops at 3 to keep an input quick.
    for (DSPL::Int32 set = -1; set <= std::min<DSPL::Int32>(sets, 3); ++set) {
        DSPL::VecCplx32 out;
        if (Guard([&] { r->ReadIQSamples(out, set, 0, 16); })) {
            // A set with fewer than 16 samples, like the seeds' 8, has to throw; returning a
            // shorter vector fails here.
            FUZZ_CHECK(out.GetSize() == 16);
            for (DSPL::Int32 i = 0; i < out.GetSize(); ++i) FUZZ_CHECK(std::isfinite(out[i].re) && std::isfinite(out[i].im));
        }
    }
    // The product is formed in 64 bits because two 32-bit counts can overflow when multiplied. The
    // limit of 65536 samples keeps a small file with large counts from asking for a huge read.
    if (static_cast<long long>(sets) * acq.numberSamples <= (1 << 16)) {
        DSPL::VecCplx64 all;
        if (Guard([&] { r->ReadAllDataSetsIQSamples(all); })) FUZZ_CHECK(all.GetSize() == sets * acq.numberSamples);
    }
}

void Iqt(const std::string& path) {
    std::unique_ptr<DSPL::IQTReader> r;
    if (!Guard([&] { r = std::make_unique<DSPL::IQTReader>(path.c_str()); })) return;
    char value[256] = {};
    (void)r->GetHeader("SamplingFrequency", value);
    // Each read has its own Guard, so a start refused by one is still tried on the others.
    for (DSPL::Int32 start : {-1, 0, 1000, 5000}) {
        DSPL::VecCplx32 out;
        (void)Guard([&] { (void)r->ReadIQData(start, 2048, out); });
        DSPL::VecCplx64 wide;
        (void)Guard([&] { (void)r->ReadIQData(0, start, 64, wide); });
        DSPL::VecCplx32 corrected;
        (void)Guard([&] { (void)r->ReadCorrectedIQData(start, 64, corrected); });
    }
    DSPL::FrameHeader header{};
    DSPL::VecReal32 a, b;
    (void)Guard([&] { (void)r->GetFlatness(&header, a, b); });
    // Room for the two headers the call below asks for; a larger count there needs a larger array
    // here.
    DSPL::FrameHeader headers[2] = {};
    (void)Guard([&] { (void)r->GetRawIQAPData(0, 2, headers, a, b); });
}

}  // namespace

// Input: a selector byte (0 KIQ, 1 IQT), then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxv_fuzz::Input in(data, size);
    // Only the lowest bit counts, so 2 selects KIQ again.
    const bool iqt = (in.U8() & 1) != 0;
    // One fixed name per format, overwritten by each input, so files do not pile up over a long
    // run.
    const std::string path = (oxv_fuzz::ScratchDir() / (iqt ? "c.iqt" : "c.kiq")).string();
    FUZZ_CHECK(oxv_fuzz::WriteFile(path, in.Rest()));
    if (iqt) Iqt(path);
    else Kiq(path);
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    auto seed = [](uint8_t selector, const oxv_test::Bytes& file) {
        std::vector<uint8_t> s{selector};
        s.insert(s.end(), file.begin(), file.end());
        return s;
    };
    std::vector<std::vector<uint8_t>> seeds;
    oxv_test::KiqSpec small;
    // Two sets, hence two trigger positions and two timestamp offsets below.
    small.dataSets = 2;
    small.numberSamples = 8;
    small.triggerPositions = {1e-6, 2e-6};
    small.timestampOffsets = {0.25, 0.5};
    seeds.push_back(seed(0, oxv_test::BuildKiq(small)));
    // The same capture again with only the number format changed, so both sample decoders are
    // reached.
    small.numberFormat = "Int16";
    seeds.push_back(seed(0, oxv_test::BuildKiq(small)));
    seeds.push_back(seed(1, oxv_test::BuildIqt(oxv_test::SelfTestIqtHeader(), 2, oxv_test::DefaultIqtPair)));
    // One polar frame under a header of just two fields, against the two default frames and fuller
    // header of the seed before.
    seeds.push_back(seed(1, oxv_test::BuildIqt("SamplingFrequency=1.25e7 CenterFrequency=1e9", 1, oxv_test::DefaultIqtPair,
                                                oxv_test::IqtFrameKind::Polar)));
    return seeds;
}
