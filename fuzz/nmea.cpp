// NMEA text and auxiliary-data messages as an instrument or a host might deliver them: the
// aux decoders turn words into queued items, and the GNSS handler takes the text both from the
// instrument's aux stream and from the host's external navigation messages, with 1PPS stamps
// in between. Nothing it reads may overflow or set a reference time outside the calendar.

#include <ctime>
#include <optional>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "hw/AuxDataDecoder.h"
#include "hw/GNSSHandler.h"

using namespace OXV_API;

namespace {

struct Host : GNSSHandler::Host {
    int product = 0;
    double now = 1000.0;
    std::uint32_t dac = 2048;
    std::string text;
    std::optional<std::uint64_t> pulse;
    int refSource = 0;
    int Product() override { return product; }
    int HwVersion() override { return 3; }
    std::uint64_t TimestampRate() override { return 112000000; }
    std::uint32_t GetRefOscDac() override { return dac; }
    void SetRefOscDac(std::uint32_t v) override { dac = v; }
    bool ReceiverEnabled() override { return true; }
    bool ReadText(std::string& out) override {
        out.swap(text);
        text.clear();
        return !out.empty();
    }
    void PurgeText() override { text.clear(); }
    bool Read1Pps(std::uint64_t& stamp) override {
        if (!pulse) return false;
        stamp = *pulse;
        pulse.reset();
        return true;
    }
    void Set1PPsEnable(bool) override {}
    int RefTimeSource() override { return refSource; }
    double SecondsSinceRefTimeSet() override { return 100.0; }
    void SetReferenceTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t) override {
        // Years 2000 to 2099 and a second of nanoseconds at most.
        FUZZ_CHECK(sec >= 946684800 - 86400 && sec <= 4102444800 + 86400);
        FUZZ_CHECK(nsec < 1000000000ull);
        refSource = 2;
    }
    double NowSec() override { return now; }
    std::time_t SystemTimeUtc() override { return 1798761600; }
};

void Aux(const std::vector<uint8_t>& bytes) {
    std::vector<std::uint16_t> words(bytes.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    GNSSDataDecoder gnss;
    BatteryDecoder battery;
    TemperatureDecoder temperature;
    ADCDiagnosticsDecoder adc;
    GNSSTimeStampDecoder stamps;
    AuxDataDecoder* decoders[] = {&gnss, &battery, &temperature, &adc, &stamps};
    for (AuxDataDecoder* d : decoders) {
        d->Decode(words);
        d->Decode(words);  // twice: the time-stamp decoder compares with the last stamp
        while (auto item = d->GetAuxData()) {
            std::ostringstream out;
            item->Print(out);
        }
    }
}

}  // namespace

// Input: a selector byte (bit 0: aux words instead of text; bit 1: the compact series' aux
// text path), then chunks of text separated by 0x00 bytes, each followed by a 1PPS pulse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxv_fuzz::Input in(data, size);
    const uint8_t selector = in.U8();
    const std::vector<uint8_t> rest = in.Rest();
    if (selector & 1) {
        Aux(rest);
        return 0;
    }
    Host host;
    host.product = (selector & 2) ? 1 : 0;
    GNSSHandler handler(host);
    handler.StartWithoutThread();
    handler.SetEnableTimeRefAlign(true);
    std::uint64_t stamp = 5'000'000'000ull;
    std::size_t from = 0;
    while (from <= rest.size()) {
        std::size_t to = from;
        while (to < rest.size() && rest[to] != 0) ++to;
        const std::string chunk(rest.begin() + static_cast<long>(from), rest.begin() + static_cast<long>(to));
        host.now += 1.0;
        if (host.product == 1) host.text += chunk;
        else handler.SetDataExternalNavMessage(chunk.c_str());
        handler.RunPass();
        host.pulse = stamp;
        stamp += 112000000;
        handler.RunPass();
        from = to + 1;
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    auto seed = [](uint8_t selector, const std::string& text) {
        std::vector<uint8_t> s{selector};
        s.insert(s.end(), text.begin(), text.end());
        return s;
    };
    const std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    const std::string zda = "$GPZDA,201530.00,04,07,2002,00,00*60\r\n";
    std::string both = rmc;
    both.push_back('\0');
    both += gga;
    both.push_back('\0');
    both += zda;
    std::vector<std::vector<uint8_t>> seeds = {seed(0, both), seed(2, both), seed(0, gga + zda)};
    // An aux message: reply header, present mask, one GNSS text block and one time-stamp block.
    std::vector<uint8_t> aux{1};
    for (int i = 0; i < 6; ++i) oxv_fuzz::PutU16(aux, 0);
    oxv_fuzz::PutU16(aux, 0x0011);
    oxv_fuzz::PutU16(aux, AUX_DATA_GNSS_MESSAGE);
    oxv_fuzz::PutU16(aux, 4);
    for (char c : std::string("$GPGGA,1")) aux.push_back(static_cast<uint8_t>(c));
    oxv_fuzz::PutU16(aux, AUX_DATA_GNSS_TIMESTAMP);
    oxv_fuzz::PutU16(aux, 4);
    for (int i = 0; i < 4; ++i) oxv_fuzz::PutU16(aux, static_cast<uint16_t>(0x1111 * (i + 1)));
    seeds.push_back(aux);
    return seeds;
}
