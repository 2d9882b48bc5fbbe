// The GNSS receiver driver against the emulated larger-series receiver port: the words that
// reach the receiver, command checksums, line assembly from the receive port.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rf/RFControlBench.h"
#include "hw/GPS_SL869v2.h"
#include "emulator/FaultPlan.h"
#include "emulator/Protocol.h"

namespace {

using OXV_API::GPS_SL869v2;
using OXV_API::iGPS;

struct Receiver : ::testing::Test {
    rfbench::Bench bench{oxv_emu::Larger()};
    iGPS& gps() { return *bench.rf->getGPS(); }

    std::vector<std::string> Commands() {
        return bench.unit->With([](oxv_emu::DeviceModel& m) { return m.Gnss().Commands(); });
    }
    std::vector<std::uint16_t> TxWords() {
        return bench.unit->With([](oxv_emu::DeviceModel& m) { return m.Gnss().TransmitWords(); });
    }
    void Queue(const std::vector<std::uint16_t>& words) {
        bench.unit->With([&](oxv_emu::DeviceModel& m) { m.Gnss().QueueWords(words); return 0; });
    }
};

TEST(ReceiverChecksum, XorOfTheCharactersBetweenDollarAndStar) {
    EXPECT_EQ(GPS_SL869v2::CalcChecksum("$PMTK605*"), 0x31);
    EXPECT_EQ(GPS_SL869v2::CalcChecksum("$*"), 0);
    EXPECT_EQ(GPS_SL869v2::AppendChecksum("$PMTK605"), "$PMTK605*31\r\n");
    EXPECT_EQ(GPS_SL869v2::AppendChecksum("$PMTK605*"), "$PMTK605*31\r\n");
}

TEST_F(Receiver, CommandsAreRefusedWhileDisabled) {
    ASSERT_NE(bench.rf->getGPS(), nullptr);
    EXPECT_FALSE(gps().Enabled());
    EXPECT_FALSE(gps().QueryRxFirmwareVersion());
    EXPECT_FALSE(gps().SetSatSystem(1));
    OXV_API::GNSS_SATSYS system = 7;
    EXPECT_FALSE(gps().GetSatSystem(&system));
    EXPECT_EQ(system, 0);
    EXPECT_TRUE(Commands().empty());
}

// The receiver switched on before the driver first looks (by another driver, at an earlier
// connect): a read of its switch that fails is no answer, and the next look reads it again.
TEST_F(Receiver, AFailedReadOfTheSwitchIsNotKeptAsOff) {
    OXV_API::RFControl& rf = *bench.rf;
    rf.writeRegisterBits(OXV_API::cControlRegisters::Address(rf.GetRegisters().GNSS_CONTROL_REG),
                         rf.GetRegisters().GNSS_ENABLE, 1u);
    GPS_SL869v2 fresh(&rf);
    bench.unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, oxv_emu::kCmdReadRegisters, 7, 0, 1});
    EXPECT_FALSE(fresh.Enabled()) << "no answer";
    EXPECT_EQ(bench.unit->Faults().ReplyFaultsPending(), 0u) << "the switch was read";
    EXPECT_TRUE(fresh.Enabled()) << "read again: the receiver is on";
}

TEST_F(Receiver, FirmwareQueryGoesOutTwoCharactersAWordThenAZeroWord) {
    gps().Enable(true);
    ASSERT_TRUE(gps().QueryRxFirmwareVersion());
    const std::string wire = "$PMTK605*31\r\n";
    std::vector<std::uint16_t> expected;
    for (std::size_t i = 0; i < wire.size(); i += 2) {
        const auto lo = i + 1 < wire.size() ? static_cast<std::uint8_t>(wire[i + 1]) : 0;
        expected.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(wire[i]) << 8 | lo));
    }
    expected.push_back(0);
    EXPECT_EQ(TxWords(), expected);
    // Enabling also armed the 1PPS path: the enable field is set.
    EXPECT_EQ(bench.unit->Register(0x60) & 1, 1);
}

TEST_F(Receiver, OutputSentenceMasks) {
    gps().Enable(true);
    EXPECT_FALSE(gps().SetEnableOutputNavMessages(0x8000));  // nothing sent
    EXPECT_TRUE(Commands().empty());
    ASSERT_TRUE(gps().SetEnableOutputNavMessages(0x4000));
    ASSERT_TRUE(gps().SetEnableOutputNavMessages(0x4A));
    ASSERT_EQ(Commands().size(), 2u);
    EXPECT_EQ(Commands()[0], GPS_SL869v2::AppendChecksum("$PMTK314,-1*"));
    EXPECT_EQ(Commands()[1], GPS_SL869v2::AppendChecksum("$PMTK314,0,1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0*"));
    int mask = 0;
    EXPECT_TRUE(gps().GetEnableOutputNavMessages(&mask));
    EXPECT_EQ(mask, 0x4A);
}

TEST_F(Receiver, SatelliteSystemFlags) {
    gps().Enable(true);
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "1,1,0,0,0"}, {2, "1,0,0,0,1"}, {3, "1,0,0,0,0"}, {4, "0,1,0,0,0"}, {5, "0,0,0,0,1"}};
    for (const auto& [system, flags] : cases) {
        ASSERT_TRUE(gps().SetSatSystem(system));
        EXPECT_EQ(Commands().back(), GPS_SL869v2::AppendChecksum("$PMTK353," + flags + "*")) << system;
    }
    OXV_API::GNSS_SATSYS system = 0;
    EXPECT_TRUE(gps().GetSatSystem(&system));
    EXPECT_EQ(system, 5);
}

TEST_F(Receiver, SendTimesOutOnAFullTransmitPortAndEndsWithAZeroWord) {
    gps().Enable(true);
    bench.unit->With([](oxv_emu::DeviceModel& m) { m.Gnss().SetTransmitFull(true); return 0; });
    EXPECT_FALSE(gps().Send("$PMTK605*31\r\n", 3000));
    EXPECT_EQ(TxWords(), std::vector<std::uint16_t>{0});
    // A zero time-out writes without looking at the port.
    EXPECT_TRUE(gps().Send("AB", 0));
}

TEST_F(Receiver, ReceiveAssemblesLinesAndCarriesASplitLineEnd) {
    char line[64];
    // "$GPG" "A" CR | LF "X" | "YZ" CR LF : the LF in the next word's high byte carries its low byte.
    Queue({0x2447, 0x5047, 0x410D, 0x0A58, 0x595A, 0x0D0A});
    gps().Receive(line, sizeof line, 20000);
    EXPECT_STREQ(line, "$GPGA");
    gps().Receive(line, sizeof line, 20000);
    EXPECT_STREQ(line, "XYZ");
    // Nothing arrives: the time-out returns an empty text.
    gps().Receive(line, sizeof line, 2000);
    EXPECT_STREQ(line, "");
    // A small buffer keeps what fits with its terminator.
    Queue({0x4142, 0x4344, 0x0D0A});
    gps().Receive(line, 4, 20000);
    EXPECT_STREQ(line, "ABC");
}

}  // namespace
