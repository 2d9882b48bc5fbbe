#pragma once

// Small IQT and KIQ capture files built in the tests, in the layouts the readers document, so
// no capture file has to be committed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dspl/infra/DSPLException.h"

namespace oxv_test {

using Bytes = std::vector<char>;

// The code of the DSPL::DSPLException that fn throws, or NoError when it returns.
inline DSPL::DSPLErrorCode DsplCodeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DSPL::DSPLException& e) {
        return e.GetErrorCode();
    }
    return DSPL::DSPLErrorCode::NoError;
}

std::uintmax_t FileSize(const std::filesystem::path& path);
Bytes ReadBytes(const std::filesystem::path& path);


void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// ---- IQT ----
// Pair k of frame f as stored: first value (Q, or phase), second value (I, or amplitude).
struct IqtPair {
    std::int16_t first;
    std::int16_t second;
};
using IqtPairFn = std::function<IqtPair(int frame, int k)>;

// Marker words of a frame header.
enum class IqtFrameKind { Cartesian, Polar, Unmarked };

// One digit d, the header length in d digits, the header text, `frames` frames of 4120 bytes
// and the correction frame (pair k = {k, -k}).
Bytes BuildIqt(const std::string& headerText, int frames, const IqtPairFn& pair,
               IqtFrameKind kind = IqtFrameKind::Cartesian);
// The pair the default generator stores: Q = (f * 7 + k) % 2000 - 1000, I = (f * 13 + 3 k) % 2000 - 1000.
IqtPair DefaultIqtPair(int frame, int k);
// The header of the reader's self-test capture (125 frames of 1024 points, one block).
std::string SelfTestIqtHeader();

// ---- KIQ ----
struct KiqSpec {
    std::string numberFormat = "Int32";  // "Int32" or "Int16"
    int dataSets = 3;
    int numberSamples = 1241;
    double samplingFrequency = 1.25e7;
    double frequency = 1.5e9;
    double acquisitionBandwidth = 1e7;
    double rfAttenuation = 5;
    double referenceLevel = 0;
    double scaling = 2.945100573488446e-10;
    std::vector<double> triggerPositions{0, 0, 2.48e-05};
    std::vector<double> timestampOffsets{0, 0, 0.00024888};
    bool analysisValues = false;  // adds anOffset 12.5 and anLenReq 1024 to the setup
    std::size_t minHeaderBytes = 0;  // spaces pad the header at least to this length
    // Stored integers of sample i of data set s: {I, Q}.
    std::function<std::pair<std::int32_t, std::int32_t>(int set, int i)> sample;
};
// The header in the writer's layout (lines ended by CR LF, the offset zero-padded to nine
// digits and the header padded with spaces to a multiple of 8 bytes), then the data sets.
Bytes BuildKiq(const KiqSpec& spec);
// Offset of the binary part of a built file.
std::size_t KiqDataOffset(const Bytes& file);
// The self-test capture: data set 2 starts at 0.19497 + j0.00414 and ends at -0.00316 + j0.20508.
KiqSpec SelfTestKiqSpec();

// Writes both self-test captures where the reader self tests look for them from a working
// directory four levels below `root` (which it creates: root/w/o/r/k); returns that directory.
std::filesystem::path PlaceSelfTestCaptures(const std::filesystem::path& root);

}  // namespace oxv_test
