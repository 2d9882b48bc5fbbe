// Sensors, ADCs and DACs: the words they send and the readings they make of what the
// emulated instrument answers.

#include <cmath>
#include <ctime>

#include "hw/ADCs.h"
#include "hw/DACs.h"
#include "hw/HwBench.h"
#include "hw/TempSensors.h"

using namespace hwtest;
using rfbench::LargerUnit;

namespace {
constexpr std::uint32_t kCompactAdc = 1u << 9;
constexpr std::uint32_t kCompactTemp = 1u << 8;
constexpr std::uint32_t kCompactVolt = 1u << 7;
constexpr std::uint32_t kCompactDac = 1u << 5;
constexpr std::uint32_t kLargerMainDac = 1u << 2;
constexpr std::uint32_t kLargerTGDac = 1u << 9;
}  // namespace

TEST(ADC_LT2261, RegisterWordsAndTestMode) {
    Bench b(rfbench::CompactUnit());
    ADC_LT2261 adc(b.rf.get());
    adc.EnableLVDSMode();
    EXPECT_EQ(Spi(b, kCompactAdc), (Words{0x0349}));

    // Register 4 answers 0xC1: the mode goes into bits 3-5, the other bits are kept.
    b.Clear();
    b.unit->With([](oxv_emu::DeviceModel& m) { m.SetSpiReadback(kCompactAdc, 0x8400, 0xC1); });
    EXPECT_EQ(adc.ReadRegister(4), 0xC1);
    EXPECT_TRUE(adc.SetTestMode(2));
    EXPECT_EQ(Spi(b, kCompactAdc), (Words{0x8400, 0x8400, 0x04D1, 0x8400}));

    // A register that keeps reading 0 is tried three times.
    b.Clear();
    b.unit->With([](oxv_emu::DeviceModel& m) { m.SetSpiReadback(kCompactAdc, 0x8400, 0x00); });
    EXPECT_FALSE(adc.SetTestMode(1));
    EXPECT_EQ(Spi(b, kCompactAdc), (Words{0x8400, 0x0408, 0x8400, 0x0408, 0x8400, 0x0408, 0x8400}));
}

TEST(ADC_ADT7411, ReadingsAndScaling) {
    Bench b(LargerUnit(6));
    ADC_ADT7411 adc0(b.rf.get(), 0);
    adc0.Initialize();
    EXPECT_EQ(b.Writes(), (std::vector<rfbench::Access>{rfbench::W(0x2218, 0x09), rfbench::W(0x221A, 0x18)}));

    struct Case {
        std::uint16_t high;
        std::uint16_t low;
        double celsius;
    };
    // 10-bit two's complement in quarter degrees: 0x3FC is -1 degree, 100 is 25 degrees.
    for (const Case& c : {Case{0xFF, 0x00, -1.0}, Case{25, 0x00, 25.0}, Case{0x80, 0x00, -128.0}, Case{0x7F, 0x03, 127.75}}) {
        b.Set(0x2207, c.high);
        b.Set(0x2203, c.low);
        b.Clear();
        EXPECT_DOUBLE_EQ(adc0.ReadScaledSensor(OXV_API::iADC::InternalTemperature), c.celsius);
        EXPECT_EQ(b.ReadPackets(), (std::vector<std::vector<std::uint16_t>>{{0x2203, 0x2207}}));
    }

    // Supply: raw 512 (high 0x80 in 0x06, low bits 2-3 of 0x03 clear) is 3.5 V; input 1 at full
    // scale (0x08 = 0xFF, bits 0-1 of 0x04 set) reads 100 x the supply on instance 0.
    b.Set(0x2203, 0x00);
    b.Set(0x2206, 0x80);
    b.Set(0x2204, 0x03);
    b.Set(0x2208, 0xFF);
    EXPECT_DOUBLE_EQ(adc0.ReadScaledSensor(OXV_API::iADC::SupplyVoltage), 3.5);
    EXPECT_DOUBLE_EQ(adc0.ReadScaledSensor(OXV_API::iADC::AnalogInput1), 350.0);
    // Input 2 takes bits 2-3 of the same low register.
    b.Set(0x2209, 0x40);
    EXPECT_EQ(adc0.ReadRaw(2), 0x100u);

    // Front-end instances without the front end: no access, reads 0.
    ADC_ADT7411 mfc(b.rf.get(), 3);
    b.Clear();
    mfc.Initialize();
    EXPECT_DOUBLE_EQ(mfc.ReadScaledSensor(OXV_API::iADC::AnalogInput4), 0.0);
    EXPECT_TRUE(b.Log().empty());
}

TEST(ADC_ADT7411, AnInstanceOutsideZeroToFourIsAProgrammingError) {
    EXPECT_DEATH(ADC_ADT7411(nullptr, 5), "index <= 4");
}

TEST(TempSense_LM95214, Scaling) {
    Bench b(LargerUnit(6));
    TempSense_LM95214 sensor(b.rf.get(), 0);
    struct Case {
        int channel;
        std::uint16_t high, low;
        double celsius;
    };
    // One channel per case: a channel read again within the same second answers from its kept value.
    for (const Case& c : {Case{0, 0x19, 0x00, 25.0}, Case{2, 0xE7, 0x00, -25.0}, Case{3, 0x00, 0x80, 0.5},
                          Case{4, 0x80, 0x00, -128.0}}) {
        b.Set(static_cast<std::uint16_t>(0x2310 + c.channel), c.high);
        b.Set(static_cast<std::uint16_t>(0x2320 + c.channel), c.low);
        b.Clear();
        double out = 0.0;
        EXPECT_TRUE(sensor.ReadScaledSensor(static_cast<OXV_API::iTempSense::Sensor>(c.channel), &out));
        EXPECT_NEAR(out, c.celsius, 5e-3);  // the scale is 1/256 to 1e-4
        const auto addr = [&](int base) { return static_cast<std::uint16_t>(base + c.channel); };
        EXPECT_EQ(b.ReadPackets(), (std::vector<std::vector<std::uint16_t>>{{addr(0x2310), addr(0x2320)}}));
    }
    double out = 1.0;
    EXPECT_FALSE(sensor.ReadScaledSensor(static_cast<OXV_API::iTempSense::Sensor>(5), &out));
    EXPECT_EQ(out, 0.0);
    // The front end's sensor without the front end: the read fails.
    TempSense_LM95214 mfc(b.rf.get(), 1);
    EXPECT_EQ(mfc.ReadTemp(), -9999.0);
}

TEST(TempSense_LM95214, ASecondReadWithinTheSecondUsesTheKeptValue) {
    Bench b(LargerUnit(6));
    TempSense_LM95214 sensor(b.rf.get(), 0);
    b.Set(0x2311, 0x19);
    b.Set(0x2321, 0x00);
    // Retried in the rare case that a second boundary falls between the two reads.
    for (int attempt = 0; attempt < 3; ++attempt) {
        TempSense_LM95214 fresh(b.rf.get(), 0);
        b.Clear();
        const std::time_t before = std::time(nullptr);
        const double first = fresh.ReadTemp();
        b.Set(0x2311, 0x00);  // the chip changes; the kept value does not
        const double second = fresh.ReadTemp();
        const bool sameSecond = std::time(nullptr) == before;
        b.Set(0x2311, 0x19);
        if (!sameSecond) continue;
        EXPECT_NEAR(first, 25.0, 2e-3);
        EXPECT_EQ(second, first);
        EXPECT_EQ(b.ReadPackets().size(), 1u);
        return;
    }
    ADD_FAILURE() << "no two reads within one second";
}

TEST(TempMon_DS1722, ConfigurationAndTemperature) {
    Bench b(rfbench::CompactUnit());
    TempMon_DS1722 sensor(b.rf.get());
    sensor.Initialize();
    EXPECT_EQ(Spi(b, kCompactTemp), (Words{0x80F8}));
    struct Case {
        std::uint32_t high, low;
        double celsius;
    };
    for (const Case& c : {Case{0x19, 0x80, 25.5}, Case{0xF6, 0x80, -9.5}, Case{0x00, 0xF0, 0.9375}}) {
        b.unit->With([&](oxv_emu::DeviceModel& m) {
            m.SetSpiReadback(kCompactTemp, 0x0100, c.low);
            m.SetSpiReadback(kCompactTemp, 0x0200, c.high);
        });
        b.Clear();
        EXPECT_DOUBLE_EQ(sensor.ReadTemp(), c.celsius);
        EXPECT_EQ(Spi(b, kCompactTemp), (Words{0x80F8, 0x0100, 0x0200}));
    }
    // Nothing is left queued behind the reading.
    b.Clear();
    b.rf->writeRegister(0x30, 1);
    EXPECT_EQ(b.Writes().size(), 1u);
}

TEST(VoltMon_AD7888, ChannelWordsAndVolts) {
    Bench b(rfbench::CompactUnit());
    VoltMon_AD7888 monitor(b.rf.get());
    struct Case {
        unsigned char channel;
        std::uint32_t word;
        std::uint32_t answer;
        double volts;
    };
    for (const Case& c : {Case{2, 0x1400, 2048, 1.5}, Case{0, 0x0400, 4095, 4095 * 3.0 / 4096}, Case{7, 0x3C00, 1, 3.0 / 4096},
                          Case{10, 0x1400, 1024, 0.75}}) {
        b.unit->With([&](oxv_emu::DeviceModel& m) { m.SetSpiReadback(kCompactVolt, c.word, c.answer); });
        b.Clear();
        EXPECT_DOUBLE_EQ(monitor.ReadVoltage(c.channel), c.volts);
        EXPECT_EQ(Spi(b, kCompactVolt), (Words{c.word, c.word}));
    }
}

TEST(DACs, Words) {
    Bench compact(rfbench::CompactUnit());
    DAC_LTC1661 ltc(compact.rf.get());
    ltc.Initialize();
    ltc.SetDAC(0x3FF);
    ltc.SetDAC(0x7FF, OXV_API::iDAC::PowerDown3);  // 10 bits; the mode is ignored
    EXPECT_EQ(Spi(compact, kCompactDac), (Words{0xF800, 0xFFFC, 0xFFFC}));
    EXPECT_EQ(ltc.GetDAC(), 0x3FFu);

    Bench larger(LargerUnit(6));
    DAC121S101 main(larger.rf.get(), kLargerMainDac, 2048);
    main.Initialize();
    main.SetDAC(2048, OXV_API::iDAC::PowerDown1);
    main.SetDAC(0x1ABC);
    EXPECT_EQ(Spi(larger, kLargerMainDac), (Words{0x0800, 0x1800, 0x0ABC}));
    EXPECT_EQ(main.GetDAC(), 0xABCu);
    EXPECT_TRUE(WritesTo(larger, ScratchPad(24)).empty());  // only the tracking-generator DAC publishes

    larger.Clear();
    DAC121S101 tg(larger.rf.get(), kLargerTGDac, 2000);
    tg.Initialize();
    EXPECT_EQ(Spi(larger, kLargerTGDac), (Words{0x07D0}));
    EXPECT_EQ(WritesTo(larger, ScratchPad(24)), (std::vector<std::uint32_t>{2000}));

    larger.Clear();
    DAC_AD5680 ad5680(larger.rf.get(), kLargerMainDac, 0x20000);
    ad5680.Initialize();
    ad5680.SetDAC(0x7FFFF);
    EXPECT_EQ(Spi(larger, kLargerMainDac), (Words{0x80000, 0xFFFFC}));
    EXPECT_EQ(ad5680.GetDAC(), 0x3FFFFu);
}

TEST(DACs, FrontEndLOControlDac) {
    using OXV_API::iDAC;
    struct Case {
        iDAC::Channel channel;
        iDAC::ReferenceMode reference;
        iDAC::PowerMode mode;
        std::uint32_t written;
    };
    Bench b(rfbench::FrontEndUnit());
    for (const Case& c : {Case{iDAC::ChannelA, iDAC::ReferenceBuffered, iDAC::NormalOperation, 0x4123},
                          Case{iDAC::ChannelB, iDAC::ReferenceBuffered, iDAC::PowerDown1, 0xD123},
                          Case{iDAC::ChannelA, iDAC::ReferenceUnbuffered, iDAC::PowerDown2, 0x2123},
                          Case{iDAC::ChannelB, iDAC::ReferenceUnbuffered, iDAC::PowerDown3, 0xB123}}) {
        DAC_AD5322 dac(b.rf.get(), 0x2900, c.channel, c.reference, 0);
        b.Clear();
        dac.SetDAC(0xF123, c.mode);
        EXPECT_EQ(b.Writes(), (std::vector<rfbench::Access>{rfbench::W(0x2900, c.written)}));
        EXPECT_EQ(dac.GetDAC(), 0x123u);
    }
    // Another register than the map's front-end DAC register: nothing is written or read.
    DAC_AD5322 elsewhere(b.rf.get(), 0x2902, iDAC::ChannelA, iDAC::ReferenceBuffered, 0);
    b.Clear();
    elsewhere.SetDAC(5);
    EXPECT_EQ(elsewhere.GetDAC(), 0u);
    EXPECT_TRUE(b.Log().empty());

    // Without the front end.
    Bench plain(LargerUnit(8));
    DAC_AD5322 absent(plain.rf.get(), 0x2900, iDAC::ChannelA, iDAC::ReferenceBuffered, 0);
    absent.SetDAC(5);
    EXPECT_EQ(absent.GetDAC(), 0u);
    EXPECT_TRUE(plain.Log().empty());
}
