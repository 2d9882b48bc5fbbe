/*
 * Exercises FlashDevice in simulation, where pages live in memory and, when possible, in an image
 * file under the sandbox's cache root. The first test probes sizes, range limits and the protected
 * region. The other two build a device, let it go out of scope and inspect the file it left, or
 * start a new device on that file. The arithmetic throughout is 256-byte pages, 16 to a 4096-byte
 * sub-sector. Calls return 0 on success and a status number on refusal, and the tests pin those
 * numbers.
 */
#include "shared/FlashDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FlashTestSupport.h"
#include "support/FileHazards.h"

using namespace OXV_API;
using namespace flash_test;

TEST(FlashDevice, GeometryAndRangeChecks) {
    Sandbox sandbox;
    FlashDevice flash(SystemFlash, nullptr, 4, true);
    unsigned value = 0;
    ASSERT_EQ(flash.GetFlashSize(&value), 0);
    EXPECT_EQ(value, 4u * 1048576u);
    EXPECT_EQ(flash.NumPages(), 16384u);
    EXPECT_EQ(flash.NumSubSectors(), 1024u);
    ASSERT_EQ(flash.GetFlashPageSize(&value), 0);
    EXPECT_EQ(value, 256u);
    ASSERT_EQ(flash.GetFlashSubSectorSize(&value), 0);
    EXPECT_EQ(value, 4096u);

    std::vector<char> page(512, 0x5A);
    EXPECT_EQ(flash.ReadFlashPage(16384, page.data()), 3403);
    EXPECT_EQ(flash.ReadFlashPage(16383, page.data()), 0);
    // 257 bytes need a second page, 16384, which lies past the last one, so both calls must refuse
    // although page 16383 itself is valid.
    EXPECT_EQ(flash.ReadFlashPages(16383, page.data(), 257), 3403);
    EXPECT_EQ(flash.WriteFlashPages(16383, page.data(), 257), 3403);
    EXPECT_EQ(flash.ReadFlashPage(0, nullptr), 302);
    EXPECT_EQ(flash.EraseSubSectorRange(1023, 2), 3403);
    EXPECT_EQ(flash.EraseSubSectorRange(1023, 1), 0);
    // 65535 + 2 would wrap to 1 in 16-bit arithmetic and look in range, so the check has to hold
    // for such a start too.
    EXPECT_EQ(flash.EraseSubSectorRange(65535, 2), 3403);

    // Sub-sector 400 and page 6400 are the same boundary, 400 * 16. Writes and erases below it are
    // refused from here until the override is set.
    flash.UpdateStartLocation(400, 6400);
    EXPECT_EQ(flash.WriteFlashPage(6399, page.data()), 3403);
    EXPECT_EQ(flash.WriteFlashPages(6399, page.data(), 512), 3403) << "a range that starts below is refused whole";
    EXPECT_EQ(flash.EraseSubSector(399), 3403);
    EXPECT_EQ(flash.EraseDevice(), 3403);
    EXPECT_EQ(flash.ReadFlashPage(0, page.data()), 0) << "reads are never restricted";
    EXPECT_EQ(flash.WriteFlashPage(6400, page.data()), 0);
    flash.SetOverrideProtectedRegion(true);
    bool override = false;
    ASSERT_EQ(flash.GetOverrideProtectedRegion(&override), 0);
    EXPECT_TRUE(override);
    EXPECT_EQ(flash.WriteFlashPage(6399, page.data()), 0);
    EXPECT_EQ(flash.EraseDevice(), 0);
}

TEST(FlashDevice, PartialPagesArePaddedAndTheSimulationImagePersists) {
    Sandbox sandbox;
    const auto data = Pattern(320, 1);
    const auto file = sandbox.cacheRoot / "FlashImages" / "OXV200_MFCFlash.bin";
    {
        FlashDevice flash(MFCFlash, nullptr, 2, true);
        EXPECT_EQ(flash.ImageFile(), file);
        // 320 bytes fill page 32 and the first 64 bytes of page 33, so bytes 320 to 511 of the
        // read-back are padding.
        ASSERT_EQ(flash.WriteFlashPages(32, reinterpret_cast<const char*>(data.data()), 320), 0);
        const auto back = ReadPages(flash, 32, 2);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
        EXPECT_TRUE(std::all_of(back.begin() + 320, back.end(), [](uint8_t b) { return b == 0xFF; }));
        // A read of 300 bytes ends inside the second page.
        std::vector<char> out(300);
        ASSERT_EQ(flash.ReadFlashPages(32, out.data(), 300), 0);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; }));
    }
    auto image = ReadFile(file);
    ASSERT_EQ(image.size(), 2u * 1048576u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 32 * 256));
    {
        FlashDevice flash(MFCFlash, nullptr, 2, true);  // loads the image
        EXPECT_EQ(ReadPages(flash, 32, 1), std::vector<uint8_t>(image.begin() + 32 * 256, image.begin() + 33 * 256));
        // Sub-sector 2 covers pages 32 to 47, bytes 8192 to 12287 of the image, which is where the
        // data went in above.
        ASSERT_EQ(flash.EraseSubSector(2), 0);
    }
    image = ReadFile(file);
    EXPECT_TRUE(std::all_of(image.begin() + 8192, image.begin() + 12288, [](uint8_t b) { return b == 0xFF; }));
    // A file of another size is not an image: the flash starts erased.
    WriteFile(file, {1, 2, 3});
    FlashDevice flash(MFCFlash, nullptr, 2, true);
    const auto first = ReadPages(flash, 0, 1);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0xFF; }));
}

// The simulation image is only ever a regular file: a FIFO at its name is neither read (which
// would block) nor written, and a link there is replaced by the image, its target left alone.
TEST(FlashDevice, TheSimulationImageNeitherBlocksOnAFifoNorWritesThroughALink) {
    Sandbox sandbox;
    const auto file = sandbox.cacheRoot / "FlashImages" / "OXV200_MFCFlash.bin";
    // The FIFO has to be in place before the device is built, because construction is when an
    // existing image is loaded.
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(oxv_test::MakeFifo(file));
    const auto data = Pattern(256, 2);
    {
        FlashDevice flash(MFCFlash, nullptr, 2, true);
        const auto first = ReadPages(flash, 0, 1);
        EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(flash.WriteFlashPage(0, reinterpret_cast<const char*>(data.data())), 0);
        EXPECT_EQ(ReadPages(flash, 0, 1), data) << "the image lives on in memory";
    }
    EXPECT_TRUE(fs::is_fifo(file));

    fs::remove(file);
    const std::vector<uint8_t> linked = {1, 2, 3};
    WriteFile(sandbox.outside / "linked", linked);
    fs::create_symlink(sandbox.outside / "linked", file);
    {
        FlashDevice flash(MFCFlash, nullptr, 2, true);
        ASSERT_EQ(flash.WriteFlashPage(0, reinterpret_cast<const char*>(data.data())), 0);
    }
    EXPECT_EQ(ReadFile(sandbox.outside / "linked"), linked);
    // Without this check the comparison below would prove little, since opening a link reads its
    // target.
    EXPECT_FALSE(fs::is_symlink(file));
    const auto image = ReadFile(file);
    ASSERT_EQ(image.size(), 2u * 1048576u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin()));
}
