// Zip archives: opening one for reading, and a write-then-read round trip of the bytes.

#include <zip.h>

#include "FuzzSupport.h"
#include "shared/ZipArchive.h"

using namespace OXV_API;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path dir = oxv_fuzz::ScratchDir();
    const std::vector<uint8_t> bytes(data, data + size);
    const fs::path input = dir / "input.zip";
    FUZZ_CHECK(oxv_fuzz::WriteFile(input, bytes));
    const int opened = zip_extract(input.c_str(), (dir / "out").c_str(), nullptr, nullptr);
    // Most inputs are no archive, so failure is as acceptable as success, but only as -1.
    FUZZ_CHECK(opened == 0 || opened == -1);
    std::size_t read = 0;
    long time = 0;
    void* whole = readEntireFile(input.c_str(), &read, &time);
    // A null result is accepted only for an empty input.
    FUZZ_CHECK(whole != nullptr || size == 0);
    if (whole != nullptr) FUZZ_CHECK(read == size && (size == 0 || std::memcmp(whole, data, size) == 0));
    // The buffer belongs to the caller; free also takes the null of the empty case.
    std::free(whole);

    // The input as a file in an archive the library writes: the archive opens and holds it.
    const fs::path archive = dir / "written.zip";
    std::error_code ec;
    // Clears the archive of the previous input. The error_code form keeps a missing file, as on
    // the first run, from throwing.
    fs::remove(archive, ec);
    {
        ZipFile zip(archive.string(), true);
        FUZZ_CHECK(zip.Add(input.string(), "entry.bin"));
        // Closing explicitly gives a result to check, and the block ends the writer's life before
        // the archive is opened for reading.
        FUZZ_CHECK(zip.Close());
    }
    FUZZ_CHECK(zip_extract(archive.c_str(), (dir / "out").c_str(), nullptr, nullptr) == 0);
    int error = 0;
    ::zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    FUZZ_CHECK(z != nullptr);
    zip_stat_t st;
    FUZZ_CHECK(zip_stat(z, "entry.bin", 0, &st) == 0 && st.size == size);
    std::vector<uint8_t> back(size);
    zip_file_t* f = zip_fopen(z, "entry.bin", 0);
    FUZZ_CHECK(f != nullptr);
    // An empty entry must return 0 here, not an error.
    FUZZ_CHECK(zip_fread(f, back.data(), size) == static_cast<zip_int64_t>(size));
    zip_fclose(f);
    // Closes the archive without writing anything back, as fits a read-only open.
    zip_discard(z);
    FUZZ_CHECK(back == bytes);
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    const fs::path dir = oxv_fuzz::ScratchDir();
    std::vector<std::vector<uint8_t>> seeds;
    // An empty entry, a short one and a longer one; only the last archive gets a second entry,
    // inside a folder.
    for (size_t size : {size_t{0}, size_t{40}, size_t{3000}}) {
        std::vector<uint8_t> content(size);
        // Each seventh byte is the index cut to 8 bits and the others are letters: i = 7 gives 7,
        // i = 8 gives 'i'.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<uint8_t>(i % 7 == 0 ? i : 'a' + i % 26);
        FUZZ_CHECK(oxv_fuzz::WriteFile(dir / "seed.bin", content));
        const fs::path archive = dir / "seed.zip";
        std::error_code ec;
        // Each round reuses the same archive name, so the previous one goes first and its entries
        // cannot carry over.
        fs::remove(archive, ec);
        {
            ZipFile zip(archive.string(), true);
            FUZZ_CHECK(zip.Add((dir / "seed.bin").string(), "seed.bin"));
            if (size > 100) FUZZ_CHECK(zip.Add((dir / "seed.bin").string(), "copy/seed.bin"));
            FUZZ_CHECK(zip.Close());
        }
        seeds.push_back(oxv_fuzz::ReadFile(archive));
    }
    return seeds;
}
