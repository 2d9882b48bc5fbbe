/*
 * Drives Strongbox on a FlashDevice and checks both what it returns and the bytes it leaves in
 * flash. Blobs and time stamps each have two banks that are written in turn under a rising
 * counter, and a read gives the newest item whose CRC holds. Rig owns the device and the box; its
 * helpers go through the box, while ReadPages and WriteFlashPage go around it to inspect or damage
 * single pages. The fixed page numbers rely on the first update going to bank 1 and the second to
 * bank 2, so the order of updates in a test matters.
 */
#include "shared/Strongbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FlashTestSupport.h"

using namespace OXV_API;
using namespace flash_test;

namespace {

// Member order matters: the sandbox is set up before the device, and the device before the box
// that is built on it. Destruction runs the other way round, so the box goes first.
struct Rig {
    explicit Rig(unsigned mib = 16, int product = FlashTransport::kProductLarger)
        : device(SystemFlash, nullptr, mib, true), box(std::make_unique<Strongbox>(device, mib, product)) {}
    Sandbox sandbox;
    FlashDevice device;
    std::unique_ptr<Strongbox> box;

    ReturnStatus Update(const std::vector<uint8_t>& blob) {
        return box->UpdateBlob(reinterpret_cast<const char*>(blob.data()), unsigned(blob.size()));
    }
    // The buffer has 65,280 bytes because ReadBlob refuses a smaller capacity. A failed read and
    // an empty blob both come back as an empty vector, so a test that must tell them apart passes
    // a status pointer.
    std::vector<uint8_t> Read(ReturnStatus* status = nullptr) {
        std::vector<uint8_t> out(65280);
        unsigned length = unsigned(out.size());
        const ReturnStatus s = box->ReadBlob(reinterpret_cast<char*>(out.data()), &length);
        if (status) *status = s;
        out.resize(s == 0 ? length : 0);
        return out;
    }
    uint64_t Timestamp() {
        // Starting at 1 lets a result of 0 show that ReadTimestamp really wrote the output.
        uint64_t value = 1;
        EXPECT_EQ(box->ReadTimestamp(&value), 0);
        return value;
    }
};

}  // namespace

TEST(Strongbox, BanksSitInTheLast256KiB) {
    struct Case {
        unsigned mib;
        uint32_t first;
    };
    // A sub-sector is 16 pages of 256 bytes, or 4 KiB, so the last 256 KiB are 64 sub-sectors. 16
    // MiB has 4096 of them, and 4096 - 64 = 4032; 4 MiB has 1024, and 1024 - 64 = 960.
    for (const Case c : {Case{16, 4032}, Case{4, 960}}) {
        Rig rig(c.mib);
        const Strongbox& box = *rig.box;
        EXPECT_EQ(box.TimestampSubSector(1), c.first);
        EXPECT_EQ(box.TimestampSubSector(2), c.first + 16);
        EXPECT_EQ(box.BlobSubSector(1), c.first + 32);
        EXPECT_EQ(box.BlobSubSector(2), c.first + 48);
        EXPECT_EQ(box.TimestampPage(1), 16 * c.first);
        EXPECT_EQ(box.TimestampPage(2), 16 * (c.first + 16));
        EXPECT_EQ(box.BlobHeaderPage(1), 16 * (c.first + 32));
        EXPECT_EQ(box.BlobHeaderPage(2), 16 * (c.first + 48));
        // The last bank ends at the flash's last page.
        EXPECT_EQ(box.BlobHeaderPage(2) + 255u, c.mib * 4096u - 1u);
    }
}

TEST(Strongbox, UpdatesAlternateBanksWithRisingCountersInTheDocumentedLayout) {
    Rig rig;
    const auto first = Pattern(1000, 1);
    const auto second = Pattern(256, 2);
    // 65,280 bytes are 255 pages, which together with the header page fill a bank of 256 pages.
    const auto third = Pattern(65280, 3);
    const uint64_t before = JulianMicrosecondsNow();
    ASSERT_EQ(rig.Update(first), 0);
    ASSERT_EQ(rig.Update(second), 0);
    ASSERT_EQ(rig.Update(third), 0);

    struct Expect {
        unsigned page;
        uint32_t counter;
        const std::vector<uint8_t>* blob;
    };
    // The third update went back to bank 1 at page 65024 and replaced the first blob, so counters
    // 3 and 2 remain.
    for (const Expect e : {Expect{65024, 3, &third}, Expect{65280, 2, &second}}) {
        const auto h = ReadPages(rig.device, e.page, 1);
        // Rounds up to whole pages: 256 bytes give 511 / 256 = 1, and 65,280 give 65,535 / 256 =
        // 255.
        const uint32_t pages = uint32_t((e.blob->size() + 255) / 256);
        EXPECT_EQ(U32(h, 0), e.counter);
        EXPECT_EQ(U32(h, 4), 0u);
        EXPECT_EQ(U32(h, 8), e.blob->size());
        EXPECT_EQ(U32(h, 12), Crc(e.blob->data(), e.blob->size()));
        EXPECT_EQ(U32(h, 16), pages);
        // Sub-sectors in use, with the header page counted in: 1 data page gives 17 / 16 = 1, and
        // 255 give 271 / 16 = 16.
        EXPECT_EQ(U32(h, 20), (pages + 16) / 16);
        EXPECT_EQ(U32(h, 24), 0x5342F238u);
        EXPECT_EQ(U32(h, 28), 0u);
        EXPECT_EQ(U32(h, 32), e.page);
        EXPECT_EQ(U32(h, 36), e.page / 16);
        EXPECT_GE(U64(h, 40), before);
        for (size_t i = 48; i < 252; ++i) ASSERT_EQ(h[i], 0) << i;
        // The header's CRC covers the 252 bytes before it, so a test that changes a header field
        // has to recompute it.
        EXPECT_EQ(U32(h, 252), Crc(h, 0, 252));
        const auto data = ReadPages(rig.device, e.page + 1, pages);
        EXPECT_TRUE(std::equal(e.blob->begin(), e.blob->end(), data.begin()));
        for (size_t i = e.blob->size(); i < data.size(); ++i) ASSERT_EQ(data[i], 0xFF);
    }
    EXPECT_EQ(U32(ReadPages(rig.device, 65024, 1), 20), 16u) << "65,280 bytes take 255 pages and 16 sub-sectors";
    EXPECT_EQ(rig.Read(), third);
}

TEST(Strongbox, ACorruptedNewestBlobGivesTheOlderOne) {
    Rig rig;
    const auto older = Pattern(700, 1);
    const auto newer = Pattern(900, 2);
    ASSERT_EQ(rig.Update(older), 0);
    ASSERT_EQ(rig.Update(newer), 0);  // bank 2
    auto page = ReadPages(rig.device, 65281, 1);
    // Page 65281 is the first data page behind bank 2's header. The header stays intact, so it is
    // the blob's own CRC that no longer matches.
    page[17] ^= 0xFF;
    ASSERT_EQ(rig.device.WriteFlashPage(65281, reinterpret_cast<const char*>(page.data())), 0);
    EXPECT_EQ(rig.Read(), older);
    // The next update goes over the damaged bank and keeps the good one.
    const auto next = Pattern(50, 3);
    ASSERT_EQ(rig.Update(next), 0);
    // The counter goes on from the good blob, which has 1, so bank 2 gets 2 again and not 3.
    EXPECT_EQ(U32(ReadPages(rig.device, 65280, 1), 0), 2u);
    EXPECT_EQ(rig.Read(), next);
    EXPECT_EQ(U32(ReadPages(rig.device, 65024, 1), 0), 1u);
}

TEST(Strongbox, BothBlobsDamagedIsAnErrorUntilCleared) {
    Rig rig;
    ASSERT_EQ(rig.Update(Pattern(300, 1)), 0);
    ASSERT_EQ(rig.Update(Pattern(300, 2)), 0);
    // These are the first data pages of bank 1 and bank 2.
    for (unsigned page : {65025u, 65281u}) {
        auto bytes = ReadPages(rig.device, page, 1);
        bytes[0] ^= 1;
        ASSERT_EQ(rig.device.WriteFlashPage(page, reinterpret_cast<const char*>(bytes.data())), 0);
    }
    ReturnStatus status = 0;
    rig.Read(&status);
    EXPECT_EQ(status, 9999);
    // With no good blob to go on from, an update is refused as well, and Clear is the way back to
    // a usable box.
    EXPECT_EQ(rig.Update(Pattern(10, 3)), 9999);
    ASSERT_EQ(rig.box->Clear(), 0);
    EXPECT_TRUE(rig.Read(&status).empty());
    EXPECT_EQ(status, 0);
}

TEST(Strongbox, ArgumentChecksAndEmptyBlob) {
    Rig rig;
    std::vector<char> big(65281);
    EXPECT_EQ(rig.box->UpdateBlob(big.data(), 65281), 302);
    EXPECT_EQ(rig.box->UpdateBlob(nullptr, 1), 302);
    // One byte less than the largest blob is refused although nothing is stored yet: the check is
    // on the capacity, not on the stored length.
    unsigned capacity = 65279;
    EXPECT_EQ(rig.box->ReadBlob(big.data(), &capacity), 302);
    EXPECT_EQ(rig.box->ReadTimestamp(nullptr), 302);
    // An empty blob is stored like others: it has no data pages, but its header still takes one
    // sub-sector.
    ASSERT_EQ(rig.box->UpdateBlob(big.data(), 0), 0);
    const auto h = ReadPages(rig.device, 65024, 1);
    EXPECT_EQ(U32(h, 16), 0u);
    EXPECT_EQ(U32(h, 20), 1u);
    ReturnStatus status = 1;
    EXPECT_TRUE(rig.Read(&status).empty());
    EXPECT_EQ(status, 0);
}

TEST(Strongbox, LargeBlobsEraseTheWholeBankOnTheLargerSeriesOnly) {
    for (int product : {FlashTransport::kProductLarger, FlashTransport::kProductCompact}) {
        Rig rig(16, product);
        // Bank 1's last sub-sector holds something old (written with the protection overridden).
        std::vector<char> old(256, 0x00);
        // Page 255 of the bank lies in its sixteenth sub-sector, far behind the four that the next
        // update needs.
        ASSERT_EQ(rig.device.WriteFlashPage(65024 + 255, old.data()), 0);
        // With the header that makes 49 pages, and (48 + 16) / 16 = 4 sub-sectors. An erase of
        // just those leaves the old page as it was, which is what the compact product must show.
        ASSERT_EQ(rig.Update(Pattern(48 * 256, 1)), 0);  // 48 pages: 4 sub-sectors
        const auto last = ReadPages(rig.device, 65024 + 255, 1);
        const bool erased = std::all_of(last.begin(), last.end(), [](uint8_t b) { return b == 0xFF; });
        EXPECT_EQ(erased, product == FlashTransport::kProductLarger) << product;
    }
}

TEST(Strongbox, TimeStampsAlternateAndAFullBankIsErasedBeforeReuse) {
    Rig rig;
    EXPECT_EQ(rig.Timestamp(), 0u);
    // Each bank has 15 slots, so 30 updates fill both and the 31st has to reuse bank 1.
    for (uint64_t value = 1; value <= 31; ++value) {
        // The factor repeats the value in five bytes, 31 becoming 0x1F1F1F1F1F, so a value cut to
        // 32 bits would be noticed.
        const uint64_t stored = value * 0x0101010101ull;
        ASSERT_EQ(rig.box->UpdateTimestamp(stored), 0);
        ASSERT_EQ(rig.Timestamp(), stored) << value;
    }
    const auto bank1 = ReadPages(rig.device, 4032 * 16, 1);
    const auto bank2 = ReadPages(rig.device, 4048 * 16, 1);
    EXPECT_EQ(bank1[0], 't');
    // Bank 1 held counters 1, 3, ..., 29 and was erased for the 31st: only slot 0 is used.
    EXPECT_EQ(bank1[1], 0xEA);
    for (int slot = 1; slot < 15; ++slot) EXPECT_EQ(bank1[1 + slot], 0xFF) << slot;
    // The page starts with the marker and 15 slot flags. The records follow from byte 16 on, 16
    // bytes each: a 4-byte counter, an 8-byte value and a CRC over those 12 bytes.
    EXPECT_EQ(U32(bank1, 16), 31u);
    EXPECT_EQ(U64(bank1, 20), 31 * 0x0101010101ull);
    EXPECT_EQ(U32(bank1, 28), Crc(bank1, 16, 12));
    // Bank 2 is full with the even counters.
    for (int slot = 0; slot < 15; ++slot) {
        EXPECT_EQ(bank2[1 + slot], 0xEA);
        // Slot 0 has counter 2 and slot 14 has 2 + 28 = 30.
        EXPECT_EQ(U32(bank2, 16 + 16 * slot), uint32_t(2 + 2 * slot));
        EXPECT_EQ(U32(bank2, 28 + 16 * slot), Crc(bank2, 16 + 16 * slot, 12));
    }
}

TEST(Strongbox, ADamagedTimeStampSlotFallsBackToTheOtherBank) {
    Rig rig;
    ASSERT_EQ(rig.box->UpdateTimestamp(111), 0);  // bank 1, counter 1
    ASSERT_EQ(rig.box->UpdateTimestamp(222), 0);  // bank 2, counter 2
    auto page = ReadPages(rig.device, 4048 * 16, 1);
    page[20] ^= 0x01;  // the value of bank 2's slot 0
    // The flipped bit goes from 0 to 1, as 222 is 0xDE. Flash gets a bit back to 1 by an erase, so
    // the sub-sector is erased before the page is written again.
    ASSERT_EQ(rig.device.EraseSubSector(4048), 0);
    ASSERT_EQ(rig.device.WriteFlashPage(4048 * 16, reinterpret_cast<const char*>(page.data())), 0);
    EXPECT_EQ(rig.Timestamp(), 111u);
}

TEST(Strongbox, ClearEmptiesBoth) {
    Rig rig;
    ASSERT_EQ(rig.Update(Pattern(100, 1)), 0);
    ASSERT_EQ(rig.box->UpdateTimestamp(77), 0);
    ASSERT_EQ(rig.box->Clear(), 0);
    ReturnStatus status = 1;
    EXPECT_TRUE(rig.Read(&status).empty());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rig.Timestamp(), 0u);
    // The first sub-sector of each of the four banks, and the last one of both blob banks.
    for (unsigned subSector : {4032u, 4048u, 4064u, 4079u, 4080u, 4095u}) {
        const auto page = ReadPages(rig.device, subSector * 16, 16);
        EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; })) << subSector;
    }
}

// Counter 0 never validates, so the update after the highest counter must not write it: the
// value would be reported stored and then never read. Checked with the newest item in either
// bank, read back through a second Strongbox as well.
TEST(Strongbox, AnUpdateAfterTheHighestBlobCounterIsReadBack) {
    // The first page of the bank that is to hold the newest blob: bank 1, then bank 2.
    for (const unsigned newestPage : {65024u, 65280u}) {
        SCOPED_TRACE(newestPage);
        Rig rig;
        const auto old = Pattern(300, 1);
        ASSERT_EQ(rig.Update(Pattern(200, 9)), 0);  // bank 1, counter 1
        ASSERT_EQ(rig.Update(Pattern(200, 9)), 0);  // bank 2, counter 2
        ASSERT_EQ(rig.Update(old), 0);              // bank 1, counter 3
        // Bank 1 is the newest after three updates. A fourth puts the same blob in bank 2, so the
        // steps below can expect it in either case.
        if (newestPage == 65280u) {
            ASSERT_EQ(rig.Update(old), 0);  // bank 2, counter 4
        }
        // Give the newest bank the highest counter, with a header CRC to match.
        auto header = ReadPages(rig.device, newestPage, 1);
        PutU32(header, 0, 0xFFFFFFFF);
        PutU32(header, 252, Crc(header, 0, 252));
        // The blob's 300 bytes take two pages in the same sub-sector as the header. They are saved
        // first because the erase below takes them too.
        const auto data = ReadPages(rig.device, newestPage + 1, 2);
        ASSERT_EQ(rig.device.EraseSubSector(newestPage / 16), 0);
        ASSERT_EQ(rig.device.WriteFlashPage(newestPage, reinterpret_cast<const char*>(header.data())), 0);
        ASSERT_EQ(rig.device.WriteFlashPages(newestPage + 1, reinterpret_cast<const char*>(data.data()), 512), 0);
        ASSERT_EQ(rig.Read(), old);

        const auto next = Pattern(500, 2);
        const auto after = Pattern(700, 3);
        ASSERT_EQ(rig.Update(next), 0);
        EXPECT_EQ(rig.Read(), next);
        // A second update shows that the counters also go on properly from whatever the first one
        // left.
        ASSERT_EQ(rig.Update(after), 0);
        EXPECT_EQ(rig.Read(), after);
        // A new object on the same device knows nothing of the updates, so its answer comes from
        // flash.
        Strongbox other(rig.device, 16, FlashTransport::kProductLarger);
        std::vector<uint8_t> out(65280);
        unsigned length = unsigned(out.size());
        ASSERT_EQ(other.ReadBlob(reinterpret_cast<char*>(out.data()), &length), 0);
        out.resize(length);
        EXPECT_EQ(out, after);
    }
}

TEST(Strongbox, AnUpdateAfterTheHighestTimeStampCounterIsReadBack) {
    // One time-stamp page by hand: marker, then the given (counter, value) pairs in slots 0 on.
    auto writeBank = [](FlashDevice& device, unsigned subSector, std::vector<std::pair<uint32_t, uint64_t>> slots) {
        // Slots that are not filled stay 0xFF, the erased state that marks them as unused.
        std::vector<uint8_t> page(256, 0xFF);
        page[0] = 't';
        for (size_t i = 0; i < slots.size(); ++i) {
            page[1 + i] = 0xEA;
            PutU32(page, 16 + 16 * i, slots[i].first);
            PutU64(page, 20 + 16 * i, slots[i].second);
            PutU32(page, 28 + 16 * i, Crc(page, 16 + 16 * i, 12));
        }
        // A failed ASSERT in a lambda leaves just the lambda, and the test goes on. The first
        // Timestamp check below would then notice a bank that was not written.
        ASSERT_EQ(device.EraseSubSector(subSector), 0);
        ASSERT_EQ(device.WriteFlashPage(subSector * 16, reinterpret_cast<const char*>(page.data())), 0);
    };
    for (const bool newestInFirst : {true, false}) {
        SCOPED_TRACE(newestInFirst ? "bank 1 newest" : "bank 2 newest");
        Rig rig;
        const unsigned newest = newestInFirst ? 4032 : 4048;
        const unsigned other = newestInFirst ? 4048 : 4032;
        // Counters within a bank are two apart, as updates in turn would leave them.
        writeBank(rig.device, newest, {{0xFFFFFFFD, 5}, {0xFFFFFFFF, 7}});
        writeBank(rig.device, other, {{0xFFFFFFFC, 4}, {0xFFFFFFFE, 6}});  // older slots to outlive
        ASSERT_EQ(rig.Timestamp(), 7u);
        // The old slots have counters near the maximum, so one that simply started low again would
        // lose to them. The read must give 8, and neither 7 nor the 6 in the other bank.
        ASSERT_EQ(rig.box->UpdateTimestamp(8), 0);
        EXPECT_EQ(rig.Timestamp(), 8u);
        ASSERT_EQ(rig.box->UpdateTimestamp(9), 0);
        EXPECT_EQ(rig.Timestamp(), 9u);
        Strongbox again(rig.device, 16, FlashTransport::kProductLarger);
        uint64_t value = 0;
        ASSERT_EQ(again.ReadTimestamp(&value), 0);
        EXPECT_EQ(value, 9u);
    }
}
