// GNSS, battery and audio operations end to end against emulated instruments: the GNSS_ and
// AUDIO_ functions, the receiver behind the larger series' GNSS port, NMEA text and 1PPS stamps
// in aux messages reaching the GNSS handler, and the smart battery's register windows.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "device/NeutralProductObjects.h"
#include "emulator/Fixture.h"
#include "emulator/GnssReceiver.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using oxv_emu::GnssReceiver;

// A larger-series hardware model (its own is not part of the build) with a GNSS receiver.
class GnssHW : public cHW {
public:
    RFControlBase* GetRFControl() override { return nullptr; }
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    ReturnStatus SetCenterFreq(double, bool, double) override { return 0; }
    ReturnStatus SetReferenceLevel(double) override { return 0; }
    // Tells the device object that a receiver is fitted, in contrast to the compact unit, whose
    // receiver calls answer 106.
    bool IsGnssHwPresent() override { return true; }
    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
};

// Product factory that builds the same set of objects whatever product it is asked for. The
// calibration takes a reference to the hardware model, so it is made before the model is moved;
// the model itself stays at the same address under its new owner.
void LargerProduct(cDataManager& device, Product_e) {
    auto hw = std::make_unique<GnssHW>();
    auto calibration = std::make_unique<NeutralCalibration>(device, device.getRF(), *hw, *device.getUSBController());
    auto diagnostics = std::make_unique<NeutralDiagnostics>(device, device.getRF());
    device.SetProductObjects(std::move(hw), std::make_unique<DataManagerProduct>(), std::move(calibration),
                             std::move(diagnostics));
}

// Text as aux words: two characters a word, the first in the high byte.
std::vector<std::uint16_t> TextWords(const std::string& text) {
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // An odd length is padded with a zero low byte: "ABC" becomes 0x4142, 0x4300. The casts to
        // an unsigned byte stop characters above 0x7F from spreading sign bits into the other half
        // of the word.
        const auto lo = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
        words.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[i]) << 8 | lo));
    }
    return words;
}

// Lays out a 64-bit stamp after one leading zero word, lowest 16 bits first: 987654321, which is
// 0x3ADE68B1, becomes 0, 0x68B1, 0x3ADE, 0, 0.
std::vector<std::uint16_t> StampWords(std::uint64_t stamp) {
    return {0, static_cast<std::uint16_t>(stamp), static_cast<std::uint16_t>(stamp >> 16),
            static_cast<std::uint16_t>(stamp >> 32), static_cast<std::uint16_t>(stamp >> 48)};
}

// Polls every 5 ms until the condition holds or the hang guard runs out. Results that appear some
// time after the call that caused them need this in place of a single look.
template <typename Predicate>
bool Await(Predicate done) {
    const auto end = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Connects through the device object's own Connect, so the product objects are set up as in normal
// use, and then calls the C functions, which take no device argument and act on the one current
// object.
class GnssEndToEnd : public ::testing::Test {
protected:
    void TearDown() override {
        cDataManager::destroy();
        // The factory is static and would outlive this test, so it is reset for the next one,
        // after the object built with it is gone.
        cDataManager::SetProductFactoryForTesting(nullptr);
    }
    ReturnStatus Connect(oxv_emu::InstrumentDescription description) {
        unit = usb.Plug(std::move(description));
        cDataManager::create();
        return cDataManager::use()->Connect(0, true);
    }
    ReturnStatus ConnectLarger() {
        // Must come before the connect, during which the product objects are made.
        cDataManager::SetProductFactoryForTesting(&LargerProduct);
        return Connect(oxv_emu::Larger());
    }
    std::vector<std::string> ReceiverCommands() {
        return unit->With([](oxv_emu::DeviceModel& m) { return m.Gnss().Commands(); });
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(GnssEndToEnd, CompactSeriesHasNoReceiverButAHandlerForHostText) {
    ASSERT_EQ(Connect(oxv_emu::Compact("B123")), 0);
    bool enabled = true, installed = true;
    // The flag starts as true and must be cleared even though the call fails, so a caller that
    // ignores the status does not see an enabled receiver.
    EXPECT_EQ(GNSS_GetEnable(&enabled), 106);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(GNSS_GetHwInstalled(&installed), 0);
    EXPECT_FALSE(installed);
    char message[] = "$PMTK605*31\r\n";
    EXPECT_EQ(GNSS_SendControlMessage(message, 0), 106);

    // The host's NMEA text reaches the handler once time alignment keeps it processing.
    ASSERT_EQ(CONFIG_SetEnableGnssTimeRefAlign(true), 0);
    ASSERT_EQ(GNSS_SetDataExternalNavMessage(
                  "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"),
              0);
    bool locked = false;
    // The text is taken in first and evaluated later, so the lock is awaited and not read once.
    EXPECT_TRUE(Await([&] { return GNSS_GetStatusRxLock(&locked) == 0 && locked; }));
    // Correction modes need the correction on.
    EXPECT_EQ(CONFIG_SetModeGnssFreqRefCorrection(2), 302);
    EXPECT_EQ(CONFIG_SetModeGnssFreqRefCorrection(0), 302);
}

TEST_F(GnssEndToEnd, ReceiverOperationsReachTheGnssPort) {
    ASSERT_EQ(ConnectLarger(), 0);
    bool enabled = true;
    EXPECT_EQ(GNSS_GetEnable(&enabled), 0);
    EXPECT_FALSE(enabled);
    ::GNSS_SATSYS system = 9;
    // While the receiver is off the query fails with 107 and still overwrites the 9 with zero.
    EXPECT_EQ(GNSS_GetSatSystem(&system), 107);
    EXPECT_EQ(system, 0);

    ASSERT_EQ(GNSS_SetEnable(true), 0);
    // Enabling sends exactly one command to the port, the choice of satellite systems, and the
    // query that failed before now answers 1.
    ASSERT_EQ(ReceiverCommands().size(), 1u);
    EXPECT_EQ(ReceiverCommands()[0], GnssReceiver::Sentence("PMTK353,1,1,0,0,0"));
    EXPECT_EQ(GNSS_GetSatSystem(&system), 0);
    EXPECT_EQ(system, 1);
    EXPECT_EQ(GNSS_QueryRxFirmwareVersion(), 0);
    EXPECT_EQ(ReceiverCommands().back(), "$PMTK605*31\r\n");
    EXPECT_EQ(GNSS_SetEnableOutputNavMessages(0x8000), 3004);
    EXPECT_EQ(GNSS_SetAntennaPower(true), 0);
    bool powered = false;
    EXPECT_EQ(GNSS_GetAntennaPower(&powered), 0);
    EXPECT_TRUE(powered);

    // Raw commands go out as given; raw output comes back a line at a time.
    char raw[] = "$PMTK000*32\r\n";
    EXPECT_EQ(GNSS_SendControlMessage(raw, 100000), 0);
    EXPECT_EQ(ReceiverCommands().back(), raw);
    unit->With([](oxv_emu::DeviceModel& m) {
        // The sentence is queued before the read, so the line is already waiting when the host
        // asks for it.
        m.Gnss().QueueOutput(GnssReceiver::Sentence("PMTK705,AXN_5.1.6,0001,SL869-V2,1.0"));
        return 0;
    });
    char line[128];
    EXPECT_EQ(GNSS_RetrieveDataMessage(line, sizeof line, 200000), 0);
    const std::string sent = GnssReceiver::Sentence("PMTK705,AXN_5.1.6,0001,SL869-V2,1.0");
    // The returned line is the sentence without its closing carriage return and line feed, hence
    // two characters less.
    EXPECT_EQ(std::string(line), sent.substr(0, sent.size() - 2));
    // A port that stays full: the send times out.
    unit->With([](oxv_emu::DeviceModel& m) { m.Gnss().SetTransmitFull(true); return 0; });
    // The short time-out keeps the test quick; with the port never accepting a byte, the call has
    // to end by itself with 3001.
    EXPECT_EQ(GNSS_SendControlMessage(raw, 2000), 3001);
}

TEST_F(GnssEndToEnd, FixAndPulseFromAuxMessagesSetTheReferenceTimeFromGnss) {
    ASSERT_EQ(ConnectLarger(), 0);
    ASSERT_EQ(GNSS_SetEnable(true), 0);
    const char* text = nullptr;
    int length = -1;
    // With nothing received yet, the length is zero and the text is an empty string and not null,
    // so it can be printed without a check.
    EXPECT_EQ(GNSS_GetNavMessageData(&length, &text), 0);
    EXPECT_EQ(length, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");

    // The sentence carries a valid status A, the time 12:35:19 and the date 31 December 2026,
    // which the expected reference time below is built from.
    const std::string rmc =
        GnssReceiver::Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,311226,003.1,W");
    unit->QueueAux(AUX_DATA_GNSS_MESSAGE, TextWords(rmc));
    bool locked = false;
    // The sentence must be taken in before the pulse is queued, because the reference time joins
    // the pulse's stamp with the time from the sentence.
    ASSERT_TRUE(Await([&] { return GNSS_GetStatusRxLock(&locked) == 0 && locked; }));
    const std::uint64_t stamp = 987654321ull;
    unit->QueueAux(AUX_DATA_GNSS_TIMESTAMP, StampWords(stamp));
    ::REFTIME_SRC source = 0;
    // The source changes to 2 once the pulse has been paired with the time, so waiting for it also
    // guarantees that the values read next are the new ones.
    ASSERT_TRUE(Await([&] { return REFTIME_GetReferenceTimeSource(&source) == 0 && source == 2; }));
    int64_t sec = 0;
    uint64_t nsec = 1, refStamp = 0;
    ASSERT_EQ(REFTIME_GetReferenceTime(&sec, &nsec, &refStamp), 0);
    std::tm t{};
    // The year counts from 1900 and the month from 0, so 126 and 11 mean December 2026.
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 31, t.tm_hour = 12, t.tm_min = 35, t.tm_sec = 19;
    // The pulse marks the second after the one named in the sentence: 12:35:19 gives 12:35:20.
    // timegm reads the fields as UTC, so the time zone of the test machine does not matter.
    EXPECT_EQ(sec, timegm(&t) + 1);
    EXPECT_EQ(nsec, 0u);
    EXPECT_EQ(refStamp, stamp);
    bool aligned = false;
    EXPECT_EQ(CONFIG_GetStatusGnssTimeRefAlign(&aligned), 0);
    EXPECT_TRUE(aligned);

    // The host's own stream kept the sentence and the pulse.
    ASSERT_EQ(GNSS_GetNavMessageData(&length, &text), 0);
    // The length delimits the text, and finding the sentence at position 0 means that nothing
    // precedes it in the stream.
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)).find("$GPRMC,123519,A,4807.038,N"), 0u);
    bool valid = false;
    uint64_t pps = 0;
    ASSERT_EQ(GNSS_Get1PPSTimestamp(&valid, &pps), 0);
    EXPECT_TRUE(valid);
    EXPECT_EQ(pps, stamp);
}

TEST_F(GnssEndToEnd, WithoutAHandlerEveryHandlerOperationIsNotEnabled) {
    // A playback object that never connects has no GNSS handler, so the handler calls must answer
    // 107 without one and still clear their results.
    cDataManager::create(true, nullptr);
    bool locked = true;
    EXPECT_EQ(GNSS_GetStatusRxLock(&locked), 107);
    EXPECT_FALSE(locked);
    EXPECT_EQ(GNSS_SetDataExternalNavMessage("$"), 107);
    EXPECT_EQ(CONFIG_SetEnableGnssTimeRefAlign(true), 107);
    ::GFR_STATE state = 5;
    ::GFR_QUALITY quality = 5;
    EXPECT_EQ(CONFIG_GetStatusGnssFreqRefCorrection(&state, &quality), 107);
    // Both results start at 5, so zeros here show that they are written despite the error.
    EXPECT_EQ(state, 0);
    EXPECT_EQ(quality, 0);
}

TEST_F(GnssEndToEnd, BatteryRegistersInSmartBatteryUnits) {
    ASSERT_EQ(ConnectLarger(), 0);
    cDataManager& dm = *cDataManager::use();
    // The battery's registers appear at 0x2400 plus the register number, and the charger's at
    // 0x2500 plus the number.
    auto setBattery = [&](std::uint16_t reg, std::uint16_t value) { unit->SetRegister(0x2400 | reg, value); };
    unit->SetRegister(0x2500 | 0x13, 1u << 14);  // charger: battery present
    // The voltage is in millivolts: 12600 reads as 12.6 V.
    setBattery(0x09, 12600);
    // The current is a signed 16-bit number of milliamperes: 0xFC18 is 64536 - 65536 = -1000, so
    // -1.0 A. Read as unsigned it would be 64.536 A.
    setBattery(0x0A, 0xFC18);
    // The temperature is in tenths of a kelvin: 298.2 - 273.15 = 25.05 degrees Celsius.
    setBattery(0x08, 2982);
    setBattery(0x0D, 87);
    setBattery(0x16, 0x00C0);
    double v = 0;
    ASSERT_EQ(dm.ReadBatteryVoltage(&v), 0);
    EXPECT_DOUBLE_EQ(v, 12.6);
    ASSERT_EQ(dm.ReadBatteryCurrent(&v), 0);
    EXPECT_DOUBLE_EQ(v, -1.0);
    ASSERT_EQ(dm.ReadBatteryTemperature(&v), 0);
    EXPECT_NEAR(v, 25.05, 1e-9);
    ASSERT_EQ(dm.ReadBatteryRelativeCharge(&v), 0);
    EXPECT_DOUBLE_EQ(v, 87.0);
    std::uint32_t status = 0;
    ASSERT_EQ(dm.ReadBatteryInternalStatus(&status), 0);
    EXPECT_EQ(status, 0x00C0u);

    setBattery(0x09, 0xFFFF);  // the bus answers nothing
    // All ones means that no device drove the bus, so it is reported as 3601 and not as 65.535 V,
    // and the earlier value is replaced by zero.
    EXPECT_EQ(dm.ReadBatteryVoltage(&v), 3601);
    EXPECT_EQ(v, 0.0);

    unit->SetRegister(0x2500 | 0x13, 0);  // no battery
    EXPECT_EQ(dm.ReadBatteryRelativeCharge(&v), 3603);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(dm.ReadBatteryInternalStatus(&status), 3603);
    // The status query marks a missing battery with 255, unlike the measured values, which fall
    // back to zero.
    EXPECT_EQ(status, 255u);
    unit->SetRegister(0x2500 | 0x13, 0xFFFF);  // dead charger bus
    // 0xFFFF also has the battery-present bit 14 set, so testing that bit alone would report a
    // battery on a bus that does not answer.
    EXPECT_FALSE(dm.IsBatteryPresent());
}

// The charger read that tells whether a battery is fitted fails: the battery read answers that
// failure, not "no battery"; once the fault has passed it reads the battery.
TEST_F(GnssEndToEnd, ABatteryReadWhosePresenceReadFailedIsAFailureNotNoBattery) {
    ASSERT_EQ(ConnectLarger(), 0);
    cDataManager& dm = *cDataManager::use();
    unit->SetRegister(0x2500 | 0x13, 1u << 14);  // charger: battery present
    unit->SetRegister(0x2400 | 0x09, 12600);
    // A reply that never arrives and a reply with an error status must look the same to the
    // caller: 3002 and a zeroed value.
    for (const auto kind : {oxv_emu::ReplyFault::Lost, oxv_emu::ReplyFault::ErrorStatus}) {
        oxv_emu::ReplyFault fault;
        fault.kind = kind;
        unit->Faults().Add(fault);  // the next exchange: the charger's status read
        double v = -1.0;
        EXPECT_EQ(dm.ReadBatteryVoltage(&v), 3002) << "fault kind " << kind;
        EXPECT_EQ(v, 0.0);
        // Removes what is left of the fault before the retry, so the next read shows that the
        // failure was not remembered.
        unit->Faults().Clear();
        ASSERT_EQ(dm.ReadBatteryVoltage(&v), 0);
        EXPECT_DOUBLE_EQ(v, 12.6);
    }
}

TEST_F(GnssEndToEnd, AudioSettingsRoundTripThroughTheCApi) {
    ASSERT_EQ(Connect(oxv_emu::Compact("B123")), 0);
    // Mode 2 is accepted and read back, while 6 is refused with 302.
    EXPECT_EQ(AUDIO_SetMode(2), 0);
    ::AudioDemodMode mode = -1;
    EXPECT_EQ(AUDIO_GetMode(&mode), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(AUDIO_SetMode(6), 302);
    EXPECT_EQ(AUDIO_SetVolume(0.25f), 0);
    float volume = 0;
    EXPECT_EQ(AUDIO_GetVolume(&volume), 0);
    // 0.25 has an exact binary form, so the value passes through the float unchanged.
    EXPECT_FLOAT_EQ(volume, 0.25f);
    EXPECT_EQ(AUDIO_SetMute(true), 0);
    bool mute = false;
    EXPECT_EQ(AUDIO_GetMute(&mute), 0);
    EXPECT_TRUE(mute);
    // A lambda without captures converts to the plain function pointer that the C function takes.
    EXPECT_EQ(RF_RegisterSettingsChangedCallback([](const char*, double) {}), 0);
}

// Combines the characters up to but not including the asterisk, the leading dollar sign included.
// NMEA leaves the dollar sign out and writes hexadecimal digits, while this value is appended in
// decimal, so the two checksums cannot stand in for each other.
unsigned Xor(const std::string& text) {
    unsigned sum = 0;
    for (const char c : text.substr(0, text.find('*'))) sum ^= static_cast<unsigned char>(c);
    return sum;
}

// The steps build on each other: the user setting stored in one part and the DAC value left by it
// are used in the next, so their order must be kept.
TEST_F(GnssEndToEnd, UserSettingStringAndReferenceSources) {
    auto description = oxv_emu::Compact("B123");
    description.model = "OXV100";
    ASSERT_EQ(Connect(description), 0);
    char text[FREQREF_USER_SETTING_LEN];
    ASSERT_EQ(CONFIG_GetFreqRefUserSetting(text), 0);
    // Before a setting has been stored, the call succeeds and returns this fixed text, so the
    // status does not tell whether a setting exists.
    EXPECT_STREQ(text, "Invalid User Setting");

    ::FREQREF_USER_INFO info{};
    char model[100] = {};
    // The model name is asked from the device and put into the string, because a setting is valid
    // only on the instrument it names.
    ASSERT_EQ(DEVICE_GetNomenclature(model), 0);
    const std::string body = "$FRU," + std::string(model) + ",B123,2048,2026-01-02T03:04:05,25.50*";
    const std::string good = body + std::to_string(Xor(body));
    // The literal checksum applies to this one model name, so it is compared only when the device
    // reports exactly that.
    if (std::string(model) == "OXV100") {
        EXPECT_EQ(good, "$FRU,OXV100,B123,2048,2026-01-02T03:04:05,25.50*58");
    }
    ASSERT_EQ(CONFIG_DecodeFreqRefUserSettingString(good.c_str(), &info), 0);
    EXPECT_TRUE(info.isValid);
    EXPECT_EQ(info.dacValue, 2048u);
    EXPECT_STREQ(info.datetime, "2026-01-02T03:04:05");
    EXPECT_DOUBLE_EQ(info.temperature, 25.5);
    std::string damaged = good;
    // Turns 2048 into 2049 and keeps the old checksum, so the checksum test must reject it.
    damaged[body.find("2048") + 3] = '9';
    // Here the checksum is right but the serial number is B124 on a unit called B123, so only the
    // identity test can reject it.
    const std::string otherBody = "$FRU," + std::string(model) + ",B124,2048,2026-01-02T03:04:05,25.50*";
    const std::string other = otherBody + std::to_string(Xor(otherBody));
    for (const std::string& bad : {damaged, other}) {
        // Decoding a bad string still returns 0 and reports the result in isValid alone, whereas
        // storing the same string is refused with 302.
        EXPECT_EQ(CONFIG_DecodeFreqRefUserSettingString(bad.c_str(), &info), 0);
        EXPECT_FALSE(info.isValid) << bad;
        EXPECT_EQ(CONFIG_SetFreqRefUserSetting(bad.c_str()), 302) << bad;
    }
    EXPECT_EQ(CONFIG_DecodeFreqRefUserSettingString((otherBody + "-1").c_str(), &info), 0);
    EXPECT_TRUE(info.isValid) << "a negative checksum skips both tests";

    // Source 3 without a user setting: the factory value, reported as source 0.
    uint32_t factory = 0;
    // Remembers the DAC value of the untouched unit; the last check of this test expects it again
    // after the source returns to 0.
    ASSERT_EQ(CONFIG_GetValueRefOscDac(&factory), 0);
    ASSERT_EQ(CONFIG_SetFrequencyReferenceSource(3), 0);
    ::FREQREF_SOURCE source = -5;
    ASSERT_EQ(CONFIG_GetFrequencyReferenceSource(&source), 0);
    EXPECT_EQ(source, 0);

    // An empty text stores the DAC as it is; source 3 then writes it.
    ASSERT_EQ(CONFIG_SetValueRefOscDac(1000), 0);
    ASSERT_EQ(CONFIG_SetFreqRefUserSetting(""), 0);
    // Moves the DAC away from the stored 1000, so the 1000 read after choosing source 3 can only
    // come from the user setting.
    ASSERT_EQ(CONFIG_SetValueRefOscDac(1234), 0);
    ASSERT_EQ(CONFIG_GetFrequencyReferenceSource(&source), 0);
    EXPECT_EQ(source, 999) << "a DAC set by hand matches no source";
    ASSERT_EQ(CONFIG_SetFrequencyReferenceSource(3), 0);
    uint32_t dac = 0;
    ASSERT_EQ(CONFIG_GetValueRefOscDac(&dac), 0);
    EXPECT_EQ(dac, 1000u);
    ASSERT_EQ(CONFIG_GetFrequencyReferenceSource(&source), 0);
    EXPECT_EQ(source, 3);

    // Encode then decode on the same instrument.
    ASSERT_EQ(CONFIG_GetFreqRefUserSetting(text), 0);
    ASSERT_EQ(CONFIG_DecodeFreqRefUserSettingString(text, &info), 0);
    EXPECT_TRUE(info.isValid) << text;
    EXPECT_EQ(info.dacValue, 1000u);
    // The form 2026-01-02T03:04:05 has 19 characters; the time itself is the moment of storing and
    // cannot be compared.
    EXPECT_EQ(std::string(info.datetime).size(), 19u);

    // Sources run from 0 to 3, so one value on either side of the range is tried.
    EXPECT_EQ(CONFIG_SetFrequencyReferenceSource(4), 302);
    EXPECT_EQ(CONFIG_SetFrequencyReferenceSource(-1), 302);

    // GNSS correction: modes 2, 3, 4 set controls 1, 2, 3 while GNSS is the source.
    ASSERT_EQ(CONFIG_SetFrequencyReferenceSource(2), 0);
    ASSERT_EQ(CONFIG_GetFrequencyReferenceSource(&source), 0);
    EXPECT_EQ(source, 2);
    // Each mode differs from the one before it, so a set that had no effect would be caught by the
    // following read.
    for (const ::GFR_MODE mode : {3, 4, 2}) {
        ASSERT_EQ(CONFIG_SetModeGnssFreqRefCorrection(mode), 0);
        ::GFR_MODE read = 0;
        ASSERT_EQ(CONFIG_GetModeGnssFreqRefCorrection(&read), 0);
        EXPECT_EQ(read, mode);
    }
    EXPECT_EQ(CONFIG_SetModeGnssFreqRefCorrection(5), 302);
    ASSERT_EQ(CONFIG_SetFrequencyReferenceSource(0), 0);
    // The same mode 2 that was accepted a moment ago is refused once GNSS is no longer the source.
    EXPECT_EQ(CONFIG_SetModeGnssFreqRefCorrection(2), 302);
    ASSERT_EQ(CONFIG_GetValueRefOscDac(&dac), 0);
    // Source 0 writes the factory value back, undoing the values that were set by hand and by the
    // user setting.
    EXPECT_EQ(dac, factory);
}

}  // namespace
