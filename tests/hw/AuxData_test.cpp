// Decoding of the auxiliary status message and the aux monitor's polling lifecycle.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "usb/USBControlBase.h"
#include "hw/AuxDataDecoder.h"
#include "hw/AuxMonitor.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using Words = std::vector<std::uint16_t>;

// A message: six header words, the present mask, then the blocks as given.
Words Message(std::uint16_t mask, const Words& blocks) {
    // The mask sits at index 6, so the first block has its kind at index 7 and its length at index
    // 8. Bit n of the mask announces a block of kind n, but nothing here forces mask and blocks to
    // agree, which lets tests build contradictory messages.
    Words m{0, 0, 0, 0, 0, 0, mask};
    m.insert(m.end(), blocks.begin(), blocks.end());
    return m;
}

// The length counts payload words only, without the two words of kind and length, so a reader
// steps to the next block by length + 2.
Words Block(std::uint16_t kind, const Words& payload) {
    Words b{kind, static_cast<std::uint16_t>(payload.size())};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Words Concat(std::initializer_list<Words> parts) {
    Words all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The result is null both for an empty pointer and for an item of another type, so one ASSERT_NE
// covers both. It still belongs to the unique_ptr and must not be used after that is reassigned.
template <typename Item>
const Item* As(const std::unique_ptr<AuxDataMessage>& m) {
    return dynamic_cast<const Item*>(m.get());
}

TEST(AuxDataDecoders, MalformedMessagesGiveNothing) {
    const Words battery = Block(1, {3, 80, 0x20, 0, 0, 0, 0});
    // Each case spoils one condition for finding a battery block, and the decoder must then queue
    // nothing. A decoder is made per case so that no item can carry over.
    const struct {
        const char* name;
        Words message;
    } cases[] = {
        {"six words", Words{0, 0, 0, 0, 0, 0}},
        {"mask bit clear", Message(0x00, battery)},
        {"mask set, no such block", Message(0x02, Block(2, {1, 2, 3, 4}))},
        {"length beyond message", [] {
             Words m = Message(0x02, Block(1, {3, 80, 0x20, 0, 0, 0, 0}));
             // Index 8 is the length of the first block: it now claims 200 words where 7 follow.
             m[8] = 200;
             return m;
         }()},
        {"block short of minimum", Message(0x02, Block(1, {3, 80, 0x20}))},
        {"earlier block overruns", Message(0x06, Concat({Words{2, 50, 1, 2}, battery}))},
    };
    for (const auto& c : cases) {
        BatteryDecoder d;
        d.Decode(c.message);
        EXPECT_EQ(d.GetAuxData(), nullptr) << c.name;
    }
}

TEST(AuxDataDecoders, TemperatureBitWithoutBlockWalksToTheEnd) {
    // Mask 0x06 announces kinds 1 and 2, but the blocks are of kinds 1 and 3. The temperature
    // decoder has to step over both and stop at the end of the message, while the battery decoder
    // still finds its block in the same words.
    const Words m = Message(0x06, Concat({Block(1, {1, 2, 3, 4, 5, 6, 7}), Block(3, Words(20, 9))}));
    TemperatureDecoder t;
    t.Decode(m);
    EXPECT_EQ(t.GetAuxData(), nullptr);
    BatteryDecoder b;
    b.Decode(m);
    const auto item = b.GetAuxData();
    ASSERT_NE(As<BatteryAuxData>(item), nullptr);
    // The payload values equal their positions, so they show the layout: the charge level is the
    // second word and the last reserved entry is the seventh.
    EXPECT_EQ(As<BatteryAuxData>(item)->payload.chargeLevel, 2);
    EXPECT_EQ(As<BatteryAuxData>(item)->payload.reserved[3], 7);
}

TEST(AuxDataDecoders, GnssTextHighByteFirstAndCapped) {
    GNSSDataDecoder d;
    // Each word carries two characters: 0x2447 is "$G" and 0x5047 is "PG".
    d.Decode(Message(0x01, Block(0, {0x2447, 0x5047})));
    auto item = d.GetAuxData();
    ASSERT_NE(As<GNSSMessageAuxData>(item), nullptr);
    EXPECT_STREQ(As<GNSSMessageAuxData>(item)->payload.message, "$GPG");

    // 600 words hold 1200 characters, of which 1023 are kept ahead of the terminator.
    d.Decode(Message(0x01, Block(0, Words(600, 0x4142))));
    item = d.GetAuxData();
    ASSERT_NE(As<GNSSMessageAuxData>(item), nullptr);
    EXPECT_EQ(std::strlen(As<GNSSMessageAuxData>(item)->payload.message), 1023u);

    d.Decode(Message(0x01, Block(0, {})));
    EXPECT_EQ(d.GetAuxData(), nullptr) << "an empty text block";
}

TEST(AuxDataDecoders, GnssQueueDropsOldestPastHundred) {
    GNSSDataDecoder d;
    // The second character numbers the messages: 0x30 for the first, 0x31 for the next. With 101
    // messages queued, the one with 0x30 is pushed out and 0x31 comes to the front.
    for (std::uint16_t i = 0; i < 101; ++i) d.Decode(Message(0x01, Block(0, {static_cast<std::uint16_t>(0x3030 + i)})));
    const auto first = d.GetAuxData();
    ASSERT_NE(As<GNSSMessageAuxData>(first), nullptr);
    EXPECT_EQ(static_cast<unsigned char>(As<GNSSMessageAuxData>(first)->payload.message[1]), 0x31) << "the oldest went";
    int rest = 0;
    while (d.GetAuxData()) ++rest;
    // One item was taken above, so 99 more make up the capacity of 100.
    EXPECT_EQ(rest, 99);
    EXPECT_FALSE(d.DataAvailable());
}

TEST(AuxDataDecoders, TimeStampQueuedOncePerValue) {
    GNSSTimeStampDecoder d;
    // The stamp is in the four words after the first, lowest word first: 0x4444 supplies the low
    // 16 bits and 0x1111 the top 16.
    const Words m = Message(0x10, Block(4, {0xFFFF, 0x4444, 0x3333, 0x2222, 0x1111}));
    d.Decode(m);
    d.Decode(m);
    auto item = d.GetAuxData();
    ASSERT_NE(As<GNSSTimeStampAuxData>(item), nullptr);
    EXPECT_TRUE(As<GNSSTimeStampAuxData>(item)->payload.valid);
    EXPECT_EQ(As<GNSSTimeStampAuxData>(item)->payload.timestamp, 0x1111222233334444ull);
    EXPECT_EQ(d.GetAuxData(), nullptr) << "the repeat was not queued";

    d.Decode(m);
    d.Decode(Message(0x10, Block(4, {0, 1, 0, 0, 0})));
    d.Decode(Message(0x10, Block(4, {0, 2, 0, 0, 0})));
    item = d.GetAuxData();
    ASSERT_NE(As<GNSSTimeStampAuxData>(item), nullptr);
    EXPECT_EQ(As<GNSSTimeStampAuxData>(item)->payload.timestamp, 2u) << "capacity 1 keeps the newest";
}

TEST(AuxDataDecoders, AdcCountCappedAtTwenty) {
    ADCDiagnosticsDecoder d;
    Words readings(25);
    // Readings run from 1 to 25, so readings[19] being 20 shows that the first twenty are kept and
    // the tail is cut.
    for (std::size_t i = 0; i < readings.size(); ++i) readings[i] = static_cast<std::uint16_t>(i + 1);
    d.Decode(Message(0x08, Block(3, readings)));
    const auto item = d.GetAuxData();
    ASSERT_NE(As<ADCAuxData>(item), nullptr);
    EXPECT_EQ(As<ADCAuxData>(item)->payload.count, 20);
    EXPECT_EQ(As<ADCAuxData>(item)->payload.readings[19], 20);
}

TEST(AuxDataDecoders, TextForms) {
    std::ostringstream out;
    // Smart status and temperature words print in hexadecimal without a prefix (0x20 as 20, 0x1f
    // as 1f), the charge level in decimal. Each temperature word is followed by a comma, the last
    // one included.
    out << BatteryAuxData(AUX_DATA_BatteryStatus{0x3, 87, 0x20, {}}) << TemperatureAuxData(AUX_DATA_Temperature{{0x10, 0x1f, 0, 1}});
    EXPECT_EQ(out.str(), "Battery status: 3 Charge level: 87 Smart status: 20\nTemperature data:  10,1f,0,1,\n");
}

// Answers every aux request with a fixed message and counts the requests and the threads.
class FakeAuxUsb final : public cUSBControlBase {
public:
    // The polling thread reads this without a lock, so a test must set it before starting the
    // monitor. Left empty, it gives a message too short to hold a mask.
    Words reply;
    std::atomic<int> requests{0};
    std::atomic<unsigned short> lastMask{0};
    std::mutex threadsMutex;
    // Filled on the polling thread and read by the test, so both sides take threadsMutex.
    std::set<std::thread::id> threads;

    ReturnStatus ReadAuxilliaryData(unsigned short mask, unsigned short, std::vector<unsigned short>& message) override {
        lastMask = mask;
        {
            std::lock_guard lock(threadsMutex);
            threads.insert(std::this_thread::get_id());
        }
        message.assign(reply.begin(), reply.end());
        // Counted last, so a test that sees the new count knows the mask, the thread and the reply
        // of that request are already recorded.
        ++requests;
        return 0;
    }
    std::wstring GetDeviceNomenclature(bool) override { return L"OXV200"; }
    std::wstring GetSerialNumber() override { return L"X"; }
    std::wstring GetProduct() override { return L"X"; }
    void UpdateDeviceNomenclature() override {}
};

// Returns quietly when the guard time runs out; the caller's own expectations then report the
// failure.
void WaitForRequests(FakeAuxUsb& usb, int n) {
    const auto until = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
    while (usb.requests < n && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(AuxMonitor, PollsFeedsBothStreamsAndStopEmptiesQueues) {
    FakeAuxUsb usb;
    usb.reply = Message(0x13, Concat({Block(0, {0x2447}), Block(1, {3, 50, 0, 0, 0, 0, 0}),
                                      Block(4, {0, 7, 0, 0, 0})}));
    // The fake is declared before the monitor and so destroyed after it, which keeps the pointer
    // valid for the monitor's whole life.
    AuxMonitor monitor(&usb, std::chrono::milliseconds(1));
    monitor.StartMonitoring();
    monitor.StartMonitoring();
    // A request is counted before the monitor gets to decode its reply, so waiting for three
    // rather than one gives earlier replies time to reach the queues.
    WaitForRequests(usb, 3);
    // The monitor asks for all five kinds, bits 0 to 4, although this reply announces just kinds
    // 0, 1 and 4 (0x13).
    EXPECT_EQ(usb.lastMask.load(), 0x1F);
    {
        std::lock_guard lock(usb.threadsMutex);
        EXPECT_EQ(usb.threads.size(), 1u) << "starting twice runs one poller";
    }
    EXPECT_NE(monitor.GetAuxData(AUX_DATA_BATTERY), nullptr);
    EXPECT_NE(monitor.GetAuxData(AUX_DATA_GNSS_TIMESTAMP), nullptr);
    EXPECT_NE(monitor.GetAuxData(AUX_DATA_GNSS_TIMESTAMP_STREAM2), nullptr) << "each side sees every stamp";
    EXPECT_NE(monitor.GetAuxData(AUX_DATA_GNSS_MESSAGE_STREAM2), nullptr);
    monitor.StopMonitoring();
    EXPECT_FALSE(monitor.Monitoring());
    // Events 0 to 6 are valid and give null once stopped, even those that were filled and not read
    // above; 7 is the first value out of range.
    for (AUX_DATA_Event e = 0; e <= 6; ++e) EXPECT_EQ(monitor.GetAuxData(e), nullptr) << e;
    EXPECT_THROW(monitor.GetAuxData(7), std::out_of_range);
    monitor.StartMonitoring();  // restartable
    // The count carries on from the first run, so the restart is shown by growth past this value,
    // not by an absolute number.
    const int before = usb.requests;
    WaitForRequests(usb, before + 1);
    EXPECT_GT(usb.requests, before);
}

TEST(AuxMonitor, StopEndsALongSleepAtOnce) {
    FakeAuxUsb usb;
    AuxMonitor monitor(&usb, std::chrono::hours(1));
    monitor.StartMonitoring();
    const auto start = std::chrono::steady_clock::now();
    monitor.StopMonitoring();
    EXPECT_LT(std::chrono::steady_clock::now() - start, oxv_test::kHangGuard) << "the hour's sleep is cut short";
    // No request at all means the poller waits out its interval before the first poll, and that
    // stopping does not trigger one.
    EXPECT_EQ(usb.requests, 0);
}

}  // namespace
