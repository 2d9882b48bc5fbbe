// cUsbDeviceCypress against emulated instruments through the libusb stand-in: the library's
// own libusb code (enumeration, event thread, asynchronous transfers) runs unchanged.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "usb/UsbDeviceCypress.h"
#include "usb/UsbDeviceError.h"
#include "usb/UsbIds.h"
#include "emulator/Fixture.h"
#include "emulator/HostPackets.h"
#include "emulator/Protocol.h"
#include "support/HangGuard.h"

namespace {

using OXV_API::cUsbDeviceCypress;
using OXV_API::OVERLAPPED;
using OXV_API::UsbDeviceError;
using oxv_emu::host::Request;
using oxv_emu::host::Words;
using Clock = std::chrono::steady_clock;
// a wait for a transfer only guards against a hang
constexpr unsigned kWaitMs = oxv_test::kHangGuardMs;

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const UsbDeviceError& e) {
        return e.what();
    }
    return "(no error)";
}

// One command exchange through TransferData, the way the command channel uses it.
Words Exchange(cUsbDeviceCypress& usb, const Words& request, std::size_t maxPacket = 1024) {
    auto bytes = oxv_emu::host::Bytes(request, oxv_emu::host::HostTransferLength(request, maxPacket));
    std::vector<unsigned char> buffer(maxPacket, 0);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    long sent = static_cast<long>(bytes.size());
    if (!usb.TransferData(usb.GetInterruptOutEndpoint(), buffer.data(), sent)) return {};
    EXPECT_EQ(sent, static_cast<long>(bytes.size()));
    std::fill(buffer.begin(), buffer.end(), 0);
    long received = static_cast<long>(maxPacket);
    if (!usb.TransferData(usb.GetInterruptInEndpoint(), buffer.data(), received)) return {};
    // the reply's own length word, and exactly that many bytes arrived
    Words reply = oxv_emu::host::FromBytes(buffer.data(), static_cast<std::size_t>(received));
    EXPECT_EQ(static_cast<long>(reply.size()) * 2, received);
    if (reply.size() < 2 || reply[1] / 2u != reply.size()) return {};
    return reply;
}

class UsbDevice : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(usb.Misuse().empty()) << usb.Misuse().front(); }
    oxv_emu::UsbEmulator usb;
};

TEST_F(UsbDevice, EnumerationCountsOnlyAcceptedIds) {
    usb.Plug(oxv_emu::Foreign(0x046D, 0xC52B));
    usb.Plug(oxv_emu::Compact("B1"));
    usb.Plug(oxv_emu::Foreign(OXV_API::UsbIds::kMakerVendorId, 0x0003));  // the maker's, but not listed
    usb.Plug(oxv_emu::Larger("C1"));
    usb.Plug(oxv_emu::BootDevice());
    cUsbDeviceCypress device;
    EXPECT_EQ(device.GetDeviceCount(), 3);
    EXPECT_EQ(device.DevicesSeen(), 5);
    EXPECT_FALSE(device.IsOpen());

    // accepted indexes skip the others, in the bus's order
    ASSERT_TRUE(device.Open(1));
    EXPECT_EQ(device.GetProductID(), OXV_API::UsbIds::kLargerProductId);
    EXPECT_EQ(device.GetSerialNumber(), L"C1");
    ASSERT_TRUE(device.Open(2));
    EXPECT_EQ(device.GetVendorID(), OXV_API::UsbIds::kBootVendorId);
    EXPECT_EQ(device.GetProductID(), OXV_API::UsbIds::kBootProductId);
}

TEST_F(UsbDevice, OpenClaimsAndDiscoversDescriptorsAndEndpoints) {
    auto unit = usb.Plug(oxv_emu::Compact("B0123"));
    cUsbDeviceCypress device;
    ASSERT_TRUE(device.Open());
    EXPECT_TRUE(device.IsOpen());
    EXPECT_NE(device.GetDeviceHandle(), nullptr);
    EXPECT_EQ(device.GetVendorID(), 0x1209);
    EXPECT_EQ(device.GetProductID(), 0x0001);
    EXPECT_EQ(device.GetSerialNumber(), L"B0123");
    EXPECT_EQ(device.GetProduct(), L"OXV110");
    EXPECT_TRUE(device.UsbSpeed3Supported());
    EXPECT_EQ(device.GetInterruptOutEndpoint(), 0x01u);
    EXPECT_EQ(device.GetInterruptInEndpoint(), 0x81u);
    EXPECT_EQ(device.GetBulkInEndpoint(), 0x82u);
    EXPECT_EQ(device.GetEndpointTimeout(0x81), 4000u);
    EXPECT_EQ(device.GetEndpointLastError(0x82), 0u);
    device.SetEndpointTimeout(0x81, 10000);
    EXPECT_EQ(device.GetEndpointTimeout(0x81), 10000u);
    EXPECT_EQ(device.GetEndpointTimeout(0x33), 0u);  // never discovered: reads 0
    EXPECT_EQ(device.GetEndpointUsbdStatus(0x81), 0);

    // the interface is claimed: another program (here a second device object) cannot open it
    cUsbDeviceCypress other;
    EXPECT_EQ(ErrorOf([&] { other.Open(0); }),
              "Failure to claim Velmorant USB interface.  Is another application using it?");
    EXPECT_FALSE(other.IsOpen());

    device.Close();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.GetDeviceHandle(), nullptr);
    EXPECT_EQ(device.GetSerialNumber(), L"");
    EXPECT_EQ(device.GetProduct(), L"");
    EXPECT_EQ(device.GetBulkInEndpoint(), 0x82u);  // endpoints keep their last values
    // a command on the closed device fails without a crash
    unsigned char buffer[8] = {};
    long length = 8;
    EXPECT_FALSE(device.TransferData(device.GetInterruptOutEndpoint(), buffer, length));
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(other.Open(0));  // released
}

TEST_F(UsbDevice, OpenOfAMissingIndexFailsWithItsTexts) {
    {
        cUsbDeviceCypress device;
        EXPECT_EQ(device.GetDeviceCount(), 0);
        EXPECT_EQ(ErrorOf([&] { device.Open(0); }), "selected device not opened");
    }
    usb.Plug(oxv_emu::Compact("B1"));
    usb.Plug(oxv_emu::Foreign(0x046D, 0xC52B));
    cUsbDeviceCypress device;
    // an index equal to the number of all devices passes the first check
    EXPECT_EQ(ErrorOf([&] { device.Open(1); }), "selected device not opened");
    EXPECT_EQ(ErrorOf([&] { device.Open(2); }), "selected device not opened");
    EXPECT_EQ(ErrorOf([&] { device.Open(3); }),
              "Attempting to open USB device 3 which does not seem to exist.  Count of devices detected2");
    EXPECT_FALSE(device.IsOpen());

    auto held = usb.Plug([] {
        auto d = oxv_emu::Compact("B2");
        d.claimedElsewhere = true;
        return d;
    }());
    EXPECT_EQ(ErrorOf([&] { device.Open(1); }),
              "Failure to claim Velmorant USB interface.  Is another application using it?");
    EXPECT_FALSE(device.IsOpen());
    held->Faults().FailOpens(1);
    EXPECT_EQ(ErrorOf([&] { device.Open(1); }), "LIBUSB_ERROR_ACCESS");
}

TEST_F(UsbDevice, MissingConfigurationFileFailsConstruction) {
    OXV_API::SetCyusbConfigPathForTesting(usb.ConfigPath() + ".missing");
    EXPECT_EQ(ErrorOf([] { cUsbDeviceCypress device; }), "Unable to open Cypress configuration file");
    OXV_API::SetCyusbConfigPathForTesting(usb.ConfigPath());
    usb.WriteConfig("<VPD>\n1209 0002 Larger\n</VPD>\n");
    usb.Plug(oxv_emu::Compact());
    cUsbDeviceCypress device;
    EXPECT_EQ(device.GetDeviceCount(), 0);  // the compact series' id is not listed
    usb.WriteConfig("Rubbish\n");
    testing::internal::CaptureStdout();
    EXPECT_NE(ErrorOf([] { cUsbDeviceCypress device; }), "(no error)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in config file " + usb.ConfigPath() + ": Rubbish \n");
}

TEST_F(UsbDevice, TwoOpensInARowCloseTheFirst) {
    auto first = usb.Plug(oxv_emu::Compact("B1"));
    auto second = usb.Plug(oxv_emu::Compact("B2"));
    cUsbDeviceCypress device;
    ASSERT_TRUE(device.Open(0));
    ASSERT_TRUE(device.Open(1));
    EXPECT_EQ(device.GetSerialNumber(), L"B2");
    EXPECT_EQ(oxv_emu::host::Status(Exchange(device, Request(1, 22))), 0);
    EXPECT_EQ(first->Commands().size(), 0u);
    EXPECT_EQ(second->Commands().size(), 1u);
    cUsbDeviceCypress other;
    EXPECT_TRUE(other.Open(0));  // the first instrument was released
}

TEST_F(UsbDevice, CommandPacketsRoundTripThroughTransferData) {
    auto unit = usb.Plug(oxv_emu::Compact());
    cUsbDeviceCypress device;
    ASSERT_TRUE(device.Open());

    Words reply = Exchange(device, Request(0x1234, 22));
    ASSERT_EQ(reply.size(), 5u);
    EXPECT_EQ(reply[0], 0x1234);
    EXPECT_EQ(reply[2], 22);
    EXPECT_EQ(reply[3], 0);

    reply = Exchange(device, Request(2, 3));
    ASSERT_EQ(reply.size(), 6u);
    EXPECT_EQ(reply[5] & 0xFF, 2);  // firmware major
    EXPECT_EQ(reply[5] >> 8, 4);    // minor

    // write a field of register 0x30 the way RF control does (plain, set alias, clear alias)
    reply = Exchange(device, Request(3, 5, {4, 0x0030, 0x0F0F, 0x8030, 0x3000, 0x4030, 0x000F, 0x0031, 0xBEEF}));
    EXPECT_EQ(reply[3], 0);
    reply = Exchange(device, Request(4, 4, {2, 0x0030, 0x0031}));
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[6], 0x3F00);
    EXPECT_EQ(reply[7], 0xBEEF);
    EXPECT_EQ(unit->ProtocolErrors().size(), 0u);

    // a 3072-byte request is refused by a 1024-byte device at the transfer
    std::vector<unsigned char> big(3072, 0);
    long bigLength = 3072;
    EXPECT_FALSE(device.TransferData(device.GetInterruptOutEndpoint(), big.data(), bigLength));
    // a reply cut short on the way reports the bytes that came, not the room it was given
    unit->Faults().Add({oxv_emu::ReplyFault::Truncate, 3, 0, 0, 1, {}, 3});
    std::vector<unsigned char> shortReply(1024, 0);
    const auto version = oxv_emu::host::Bytes(Request(6, 3), oxv_emu::host::HostTransferLength(Request(6, 3), 1024));
    std::copy(version.begin(), version.end(), shortReply.begin());
    long length = static_cast<long>(version.size());
    ASSERT_TRUE(device.TransferData(device.GetInterruptOutEndpoint(), shortReply.data(), length));
    length = 1024;
    ASSERT_TRUE(device.TransferData(device.GetInterruptInEndpoint(), shortReply.data(), length));
    EXPECT_EQ(length, 6);
    // a reply that never comes: the wait fails
    unit->Faults().Add({oxv_emu::ReplyFault::Timeout, 22, 0, 0, 1});
    EXPECT_TRUE(Exchange(device, Request(5, 22)).empty());
}

// ---- asynchronous bulk transfers ----

struct Batch {
    OVERLAPPED ov;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(oxv_emu::kBatchBytes);
};

class UsbBulk : public UsbDevice {
protected:
    void Start(oxv_emu::InstrumentDescription d, int batches) {
        unit = usb.Plug(std::move(d));
        device = std::make_unique<cUsbDeviceCypress>();
        ASSERT_TRUE(device->Open());
        ring.resize(static_cast<std::size_t>(batches));
        for (std::size_t i = 0; i < ring.size(); ++i) {
            ring[i] = std::make_unique<Batch>();
            ring[i]->ov.id = static_cast<int>(i);
            device->AllocateTransfer(ring[i]->ov);
        }
    }
    void Submit(Batch& b) {
        b.ov.done = false;
        b.ov.active = true;
        b.ov.actualLength = 0;
        device->BeginDataTransfer(device->GetBulkInEndpoint(), b.buffer.data(), static_cast<long>(b.buffer.size()), &b.ov);
    }
    void Run() { ASSERT_EQ(oxv_emu::host::Status(Exchange(*device, Request(9, 1))), 0); }
    void TearDown() override {
        for (auto& b : ring) {
            if (b->ov.active) {
                device->CancelTransfer(b->ov);
                device->WaitForTransfer(device->GetBulkInEndpoint(), &b->ov, 4000);
            }
            device->FreeTransfer(b->ov);
        }
        device.reset();
        UsbDevice::TearDown();
    }

    std::shared_ptr<oxv_emu::Instrument> unit;
    std::unique_ptr<cUsbDeviceCypress> device;
    std::vector<std::unique_ptr<Batch>> ring;
};

template <class T>
T Le(const unsigned char* p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | static_cast<T>(p[i]) << (8 * i));
    return v;
}

// 48 transfers of 262144 bytes in flight, taken in ring order and given back, two times
// round: every batch is whole, and the footers of all frames carry consecutive counters and
// time stamps 8178 apart.
TEST_F(UsbBulk, OverlappedTransfersDeliverWholeBatchesInOrder) {
    Start(oxv_emu::Compact(), 48);
    ASSERT_EQ(oxv_emu::host::Status(Exchange(*device, Request(8, 5, {1, 0x43, 0x0321}))), 0);
    for (auto& b : ring) Submit(*b);
    Run();
    std::uint64_t frame = 0;
    for (int round = 0; round < 2; ++round) {
        for (auto& b : ring) {
            ASSERT_TRUE(device->WaitForTransfer(device->GetBulkInEndpoint(), &b->ov, kWaitMs));
            EXPECT_FALSE(b->ov.active);
            ASSERT_EQ(b->ov.status, OXV_API::kUsbTransferCompleted);
            ASSERT_EQ(b->ov.actualLength, static_cast<long>(oxv_emu::kBatchBytes));
            long length = 0;
            EXPECT_TRUE(device->FinishDataTransfer(device->GetBulkInEndpoint(), b->buffer.data(), length, &b->ov, b->ov.xf));
            for (std::size_t k = 0; k < 16; ++k, ++frame) {
                const unsigned char* footer = b->buffer.data() + k * oxv_emu::kFrameBytes + 16356;
                ASSERT_EQ(Le<std::uint32_t>(footer + 8), frame);
                ASSERT_EQ(Le<std::uint64_t>(footer + 20), frame * 8178);
                ASSERT_EQ(Le<std::uint16_t>(footer + 6), 0x0321);
            }
            if (round == 0) Submit(*b);
        }
    }
    EXPECT_EQ(unit->FramesSent(), 96u * 16);
}

// Command exchanges on another thread while batches stream (as the aux-data poll does while
// the producer runs): both go on undisturbed. Under ThreadSanitizer this is the race check of
// the device layer, the event thread and the stand-in together.
TEST_F(UsbBulk, CommandsWhileStreaming) {
    Start(oxv_emu::Compact(), 48);
    for (auto& b : ring) Submit(*b);
    Run();
    std::mutex exchangeLock;  // the controller's exchange lock
    std::atomic<bool> stop{false};
    std::atomic<int> echoes{0};
    std::thread poller([&] {
        for (std::uint16_t seq = 100; !stop; ++seq) {
            std::lock_guard lock(exchangeLock);
            const Words reply = Exchange(*device, Request(seq, 22));
            if (reply.size() == 5 && reply[0] == seq && reply[3] == 0) ++echoes;
        }
    });
    std::uint64_t frame = 0;
    bool inOrder = true;
    for (int round = 0; round < 4; ++round) {
        for (auto& b : ring) {
            ASSERT_TRUE(device->WaitForTransfer(device->GetBulkInEndpoint(), &b->ov, kWaitMs));
            for (std::size_t k = 0; k < 16; ++k, ++frame) {
                inOrder = inOrder && Le<std::uint32_t>(b->buffer.data() + k * oxv_emu::kFrameBytes + 16356 + 8) == frame;
            }
            Submit(*b);
        }
    }
    const auto limit = Clock::now() + oxv_test::kHangGuard;
    while (echoes < 20 && Clock::now() < limit) std::this_thread::yield();
    stop = true;
    poller.join();
    EXPECT_GE(echoes, 20);
    EXPECT_TRUE(inOrder);
    std::lock_guard lock(exchangeLock);
    EXPECT_EQ(oxv_emu::host::Status(Exchange(*device, Request(1, 2))), 0);  // stop
}

// Real-time pacing: batches arrive at the instrument's rate, one per 16 x 8178 / 112e6 s.
TEST_F(UsbBulk, RealTimePacingDeliversAtTheAdcRate) {
    auto d = oxv_emu::Compact();
    d.pacing = oxv_emu::Pacing::RealTime;
    Start(d, 48);
    for (auto& b : ring) Submit(*b);
    const auto start = Clock::now();
    Run();
    constexpr int kBatches = 96;
    for (int i = 0; i < kBatches; ++i) {
        Batch& b = *ring[static_cast<std::size_t>(i) % ring.size()];
        ASSERT_TRUE(device->WaitForTransfer(device->GetBulkInEndpoint(), &b.ov, kWaitMs));
        ASSERT_EQ(b.ov.status, OXV_API::kUsbTransferCompleted);
        Submit(b);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(seconds, kBatches * 16 * 8178 / 112e6);
}

TEST_F(UsbBulk, ShortAndStalledTransfersAreReportedByTheCompletion) {
    Start(oxv_emu::Compact(), 3);
    unit->Faults().ShortTransfer(131072, 0);
    unit->Faults().StallTransfer(1);
    for (auto& b : ring) Submit(*b);
    Run();
    for (auto& b : ring) ASSERT_TRUE(device->WaitForTransfer(device->GetBulkInEndpoint(), &b->ov, kWaitMs));
    EXPECT_EQ(ring[0]->ov.status, OXV_API::kUsbTransferCompleted);
    EXPECT_EQ(ring[0]->ov.actualLength, 131072);
    EXPECT_EQ(ring[1]->ov.status, OXV_API::kUsbTransferStall);
    EXPECT_EQ(ring[1]->ov.actualLength, 0);  // no length unless the status is success
    EXPECT_EQ(ring[2]->ov.status, OXV_API::kUsbTransferCompleted);
    EXPECT_EQ(ring[2]->ov.actualLength, static_cast<long>(oxv_emu::kBatchBytes));
    // after the short batch (frames 0..7) and the stall, the stream goes on at frame 8
    EXPECT_EQ(Le<std::uint32_t>(ring[2]->buffer.data() + 16356 + 8), 8u);
}

TEST_F(UsbBulk, WaitWithZeroDoesNotWaitAndCancelCompletes) {
    Start(oxv_emu::Compact(), 1);
    Batch& b = *ring[0];
    Submit(b);  // no run: nothing comes
    auto t0 = Clock::now();
    EXPECT_FALSE(device->WaitForTransfer(device->GetBulkInEndpoint(), &b.ov, 0));
    EXPECT_LT(Clock::now() - t0, oxv_test::kHangGuard) << "a wait of 0 is not a wait without end";
    t0 = Clock::now();
    EXPECT_FALSE(device->WaitForTransfer(device->GetBulkInEndpoint(), &b.ov, 30));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(30));
    EXPECT_TRUE(b.ov.active);

    EXPECT_TRUE(device->CancelTransfer(b.ov));
    ASSERT_TRUE(device->WaitForTransfer(device->GetBulkInEndpoint(), &b.ov, kWaitMs));
    EXPECT_EQ(b.ov.status, OXV_API::kUsbTransferCancelled);
    EXPECT_EQ(b.ov.actualLength, 0);
    EXPECT_FALSE(device->CancelTransfer(b.ov));  // no longer in flight
    // a completed block answers at once, also with 0
    EXPECT_TRUE(device->WaitForTransfer(device->GetBulkInEndpoint(), &b.ov, 0));
}

TEST_F(UsbBulk, ADeviceThatDisappearsFailsTransfersAndCommands) {
    Start(oxv_emu::Compact(), 4);
    Run();
    unit->Faults().DisappearAfter(2);  // two batches, then gone
    for (auto& b : ring) Submit(*b);
    for (auto& b : ring) {
        // a batch submitted after the device went fails at the submission instead
        if (b->ov.submitError == 0) {
            ASSERT_TRUE(device->WaitForTransfer(device->GetBulkInEndpoint(), &b->ov, kWaitMs));
        }
    }
    EXPECT_EQ(ring[0]->ov.status, OXV_API::kUsbTransferCompleted);
    EXPECT_EQ(ring[1]->ov.status, OXV_API::kUsbTransferCompleted);
    EXPECT_EQ(ring[2]->ov.status, OXV_API::kUsbTransferNoDevice);
    EXPECT_EQ(ring[3]->ov.status, OXV_API::kUsbTransferNoDevice);
    EXPECT_TRUE(Exchange(*device, Request(3, 22)).empty());
    // resubmitting on the vanished device fails at once
    Submit(*ring[0]);
    EXPECT_FALSE(ring[0]->ov.active);
    EXPECT_EQ(ring[0]->ov.submitError, -4);  // no device
    EXPECT_EQ(cUsbDeviceCypress().GetDeviceCount(), 0);
}

TEST_F(UsbBulk, ResetAndReboot) {
    Start(oxv_emu::Compact(), 0);
    EXPECT_TRUE(device->Reset());
    EXPECT_EQ(unit->UsbResets(), 1);
    device->RebootDevice();
    EXPECT_EQ(unit->Reboots(), 1);
    // the controller restarted and enumerated again: the old handle is stale
    EXPECT_TRUE(Exchange(*device, Request(1, 22)).empty());
    ASSERT_TRUE(device->Open(0));
    EXPECT_EQ(oxv_emu::host::Status(Exchange(*device, Request(2, 22))), 0);
    const auto control = unit->ControlLog();
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control[0].requestType, 0x80);
    EXPECT_EQ(control[0].request, 0x80);
}

}  // namespace
