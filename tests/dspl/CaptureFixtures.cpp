/*
 * Builds synthetic capture files in memory and writes them to disk for tests that read captures.
 * Both formats grow by appending to one byte buffer: a text header first, then binary I/Q pairs
 * through the Put helpers. The IQT form prefixes its header with a length, while the KIQ form pads
 * its header and then patches the data offset into it. PlaceSelfTestCaptures combines the builders
 * with fixed settings and lays the results out in a directory tree.
 */
#include "CaptureFixtures.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace oxv_test {

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers a failed open as well, because a stream that did not open stays in the
    // failed state through the write.
    if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

std::uintmax_t FileSize(const std::filesystem::path& path) { return std::filesystem::file_size(path); }

Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty result, not an exception.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

// Appends the value in the byte order of the host. The KIQ header declares little-endian data, so
// the fixtures rely on a little-endian host.
void Put16(Bytes& b, std::int16_t v) {
    char c[2];
    std::memcpy(c, &v, 2);
    b.insert(b.end(), c, c + 2);
}

void Put32(Bytes& b, std::int32_t v) {
    char c[4];
    std::memcpy(c, &v, 4);
    b.insert(b.end(), c, c + 4);
}

// A frame header is twelve 16-bit words, 24 bytes in all. The kind sets one pair of words to -1,
// and Unmarked leaves both pairs at 0.
void PutFrameHeader(Bytes& b, IqtFrameKind kind) {
    const std::int16_t polar = kind == IqtFrameKind::Polar ? -1 : 0;
    const std::int16_t iq = kind == IqtFrameKind::Cartesian ? -1 : 0;
    Put16(b, 0x55);
    Put16(b, polar);
    Put16(b, polar);
    Put16(b, iq);
    Put16(b, iq);
    for (int i = 0; i < 7; ++i) Put16(b, 0);
}

}  // namespace

IqtPair DefaultIqtPair(int frame, int k) {
    // For non-negative arguments the values stay within -1000 to 999. Frame 1 with k = 0 gives
    // -993 and -987, so a swapped pair or a wrong frame shows up.
    return {static_cast<std::int16_t>((frame * 7 + k) % 2000 - 1000), static_cast<std::int16_t>((frame * 13 + 3 * k) % 2000 - 1000)};
}

Bytes BuildIqt(const std::string& headerText, int frames, const IqtPairFn& pair, IqtFrameKind kind) {
    Bytes b;
    const std::string length = std::to_string(headerText.size());
    // The header is preceded by one digit that counts the digits of its length, then the length
    // itself: 150 bytes of text start with 3150. This works for lengths of up to nine digits.
    b.push_back(static_cast<char>('0' + length.size()));
    b.insert(b.end(), length.begin(), length.end());
    b.insert(b.end(), headerText.begin(), headerText.end());
    for (int f = 0; f < frames; ++f) {
        PutFrameHeader(b, kind);
        for (int k = 0; k < 1024; ++k) {
            const IqtPair p = pair(f, k);
            Put16(b, p.first);
            Put16(b, p.second);
        }
    }
    // One unmarked frame follows the requested ones, filled with a ramp of k and -k that is easy
    // to recognise if a reader takes it for data.
    PutFrameHeader(b, IqtFrameKind::Unmarked);
    for (int k = 0; k < 1024; ++k) {
        Put16(b, static_cast<std::int16_t>(k));
        Put16(b, static_cast<std::int16_t>(-k));
    }
    return b;
}

std::string SelfTestIqtHeader() {
    // ValidFrames must agree with the 125 frames that PlaceSelfTestCaptures asks for, and
    // FFTPoints with the 1024 pairs BuildIqt writes per frame.
    return "FFTPoints=1024\r\nBins=801\r\nValidFrames=125\r\nBlockSize=125\r\nMultiFrames=1\r\nMaxInputLevel=-20\r\n"
           "CenterFrequency=2.1175G\r\nSpan=5M\r\nUnitPeriod=160u\r\nFrameLength=160u\r\n";
}

Bytes BuildKiq(const KiqSpec& spec) {
    std::string h;
    char line[512];
    auto add = [&](const char* text) {
        h += text;
        h += "\r\n";
    };
    auto addf = [&](const char* fmt, auto... args) {
        // Text beyond 511 characters would be cut off here, so each formatted entry has to stay
        // shorter.
        std::snprintf(line, sizeof line, fmt, args...);
        add(line);
    };
    // The offset is not known yet. Its nine zeros hold the place until the header is complete.
    addf("<DataFile offset=\"%09i\" version=\"%s\">", 0, "0.3");
    add("<DataSetsCollection>");
    addf("<DataSets version=\"%i\" count=\"%i\">", 0, spec.dataSets);
    add("<DataDescription>");
    addf("<SamplingFrequency units=\"Hz\">%.0f</SamplingFrequency>", spec.samplingFrequency);
    addf("<NumberSamples>%015lli</NumberSamples>", static_cast<long long>(spec.numberSamples));
    add("<SamplesType>IQ</SamplesType>");
    addf("<NumberFormat>%s</NumberFormat>", spec.numberFormat.c_str());
    add("<Endian>Little</Endian>");
    addf("<Scaling>%.16E</Scaling>", spec.scaling);
    add("<DateTime>2026-01-01T00:00:00+00:00</DateTime>");
    add("</DataDescription>");
    for (int s = 0; s < spec.dataSets; ++s) {
        // Data sets without an entry in the list get 0, so a spec may give fewer positions than
        // sets.
        const double trig = s < static_cast<int>(spec.triggerPositions.size()) ? spec.triggerPositions[s] : 0;
        const double ts = s < static_cast<int>(spec.timestampOffsets.size()) ? spec.timestampOffsets[s] : 0;
        add("<DataSet>");
        // The field is zero-padded to 20 characters: 1.5 is written as 0000001.500000000000.
        addf("<TriggerPosition units=\"Seconds\">%020.12f</TriggerPosition>", trig);
        addf("<TimestampOffset units=\"Seconds\">%020.12f</TimestampOffset>", ts);
        add("<FastFrameID>-1</FastFrameID>");
        add("<Errors/>");
        add("</DataSet>");
    }
    add("<ProductSpecific name=\"OXV100\">");
    addf("<Frequency units=\"Hz\">%.0f</Frequency>", spec.frequency);
    addf("<AcquisitionBandwidth units=\"Hz\">%.0f</AcquisitionBandwidth>", spec.acquisitionBandwidth);
    addf("<MaxBoardSpan units=\"Hz\">%.0f</MaxBoardSpan>", spec.acquisitionBandwidth);
    addf("<MaxBoardSamplingFrequency units=\"Hz\">%.0f</MaxBoardSamplingFrequency>", spec.samplingFrequency);
    addf("<MaxSpan units=\"Hz\">%.0f</MaxSpan>", spec.acquisitionBandwidth);
    addf("<RFAttenuation units=\"dB\">%.0f</RFAttenuation>", spec.rfAttenuation);
    addf("<ReferenceLevel units=\"dBm\">%.0f</ReferenceLevel>", spec.referenceLevel);
    add("<Status>0</Status>");
    add("</ProductSpecific>");
    add("</DataSets>");
    add("</DataSetsCollection>");
    add("<Setup>");
    addf("<NumericParameter pid=\"globalcenter\" name=\"Frequency\">\r\n<Value>%.0f</Value>\r\n</NumericParameter>", spec.frequency);
    if (spec.analysisValues) {
        add("<NumericParameter pid=\"anOffset\" name=\"Analysis Offset\">");
        add("<Value>12.5</Value>");
        add("</NumericParameter>");
        add("<NumericParameter pid=\"anLenReq\" name=\"Analysis Length Requested\">");
        add("<Value>1024</Value>");
        add("</NumericParameter>");
    }
    add("</Setup>");
    // Spaces after the closing tag bring the header to a multiple of eight bytes and to at least
    // minHeaderBytes.
    h += "</DataFile>";
    while (h.size() % 8 != 0 || h.size() < spec.minHeaderBytes) h += ' ';
    char offset[32];
    std::snprintf(offset, sizeof offset, "%09zu", h.size());
    // Nine digits replace nine zeros, so the length just measured stays right. This has to follow
    // the padding. The first match is the offset attribute, because it stands at the very start of
    // the header.
    h.replace(h.find("000000000"), 9, offset);

    Bytes b(h.begin(), h.end());
    for (int s = 0; s < spec.dataSets; ++s) {
        for (int i = 0; i < spec.numberSamples; ++i) {
            // Without a sample function, set 1 at index 2 holds 100002 and -2, so a value tells
            // its set and position. Int16 keeps only the low 16 bits of it.
            const auto [iv, qv] = spec.sample ? spec.sample(s, i) : std::pair<std::int32_t, std::int32_t>{s * 100000 + i, -i};
            if (spec.numberFormat == "Int16") {
                Put16(b, static_cast<std::int16_t>(iv));
                Put16(b, static_cast<std::int16_t>(qv));
            } else {
                Put32(b, iv);
                Put32(b, qv);
            }
        }
    }
    return b;
}

std::size_t KiqDataOffset(const Bytes& file) {
    // The offset attribute lies within the first 40 bytes, so the file must be at least that long.
    // The nine digits after the first quote are read as decimal despite their leading zeros.
    const std::string first(file.begin(), file.begin() + 40);
    return std::stoul(first.substr(first.find('"') + 1, 9));
}

KiqSpec SelfTestKiqSpec() {
    KiqSpec spec;
    const double s = spec.scaling;
    const int last = spec.numberSamples - 1;
    // The scaling and last index are captured by value, since the function outlives this call.
    // Changing either in the returned spec does not change the samples.
    spec.sample = [s, last](int set, int i) -> std::pair<std::int32_t, std::int32_t> {
        auto q = [s](double v) { return static_cast<std::int32_t>(std::lround(v / s)); };
        // The third data set has fixed first and last samples, divided by the scaling and rounded,
        // so that a reader gets these values back to within half a step.
        if (set == 2 && i == 0) return {q(0.19497), q(0.00414)};
        if (set == 2 && i == last) return {q(-0.00316), q(0.20508)};
        return {q(0.1 * std::sin(0.01 * (i + 1) * (set + 1))), q(0.1 * std::cos(0.013 * i))};
    };
    return spec;
}

std::filesystem::path PlaceSelfTestCaptures(const std::filesystem::path& root) {
    const std::filesystem::path data = root / "DSP" / "BaseDSPL" / "utils" / "testdata";
    std::filesystem::create_directories(data);
    WriteBytes(data / "cdma2kfwd5mspan.iqt", BuildIqt(SelfTestIqtHeader(), 125, DefaultIqtPair));
    WriteBytes(data / "ACPRDemo.kiq", BuildKiq(SelfTestKiqSpec()));
    // The working directory lies four levels below root, so a relative path that climbs four
    // levels and then enters DSP reaches the captures.
    const std::filesystem::path work = root / "w" / "o" / "r" / "k";
    std::filesystem::create_directories(work);
    return work;
}

}  // namespace oxv_test
