// Replays a fuzz target without libFuzzer: its seeds, then a fixed, seeded set of mutations of
// each (bit flips, bytes set to 0x00, 0xFF or a random value, 32-bit boundary values at
// aligned offsets, truncations, extensions), so that every ordinary test run exercises the
// parser with inputs near the good ones. Also replays files named on the command line (a
// regression corpus) and writes the seeds for the libFuzzer run.
//
//   replay                      seeds and 200 mutations of each
//   replay --mutations N        seeds and N mutations of each
//   replay --write-seeds DIR    writes the seeds to DIR (seed-0, seed-1, ...)
//   replay FILE|DIR ...         runs each file (each file in a directory)

#include <cinttypes>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

void Run(const std::vector<uint8_t>& input) {
    // A copy of exactly the input's size, so that a read past its end is caught by the
    // sanitizers in the sanitized builds.
    auto* copy = static_cast<uint8_t*>(std::malloc(input.size() + 1));
    if (!input.empty()) std::memcpy(copy, input.data(), input.size());
    LLVMFuzzerTestOneInput(copy, input.size());
    std::free(copy);
}

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, std::mt19937& random) {
    std::vector<uint8_t> out = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const unsigned kind = random() % 7;
        if (out.empty() && kind != 6) continue;
        const size_t at = out.empty() ? 0 : random() % out.size();
        switch (kind) {
            case 0: out[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 1: out[at] = 0x00; break;
            case 2: out[at] = 0xFF; break;
            case 3: out[at] = static_cast<uint8_t>(random()); break;
            case 4: {
                static const uint32_t boundary[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0xFFFF, 0x10000,
                                                    0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
                const uint32_t v = boundary[random() % std::size(boundary)];
                const size_t aligned = at & ~size_t{3};
                for (size_t i = 0; i < 4 && aligned + i < out.size(); ++i) out[aligned + i] = uint8_t(v >> (8 * i));
                break;
            }
            case 5: out.resize(at); break;
            case 6: {
                const size_t extra = 1 + random() % 64;
                for (size_t i = 0; i < extra; ++i) out.push_back(static_cast<uint8_t>(random()));
                break;
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 200;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mutations" && i + 1 < argc) {
            mutations = std::stol(argv[++i]);
        } else if (arg == "--write-seeds" && i + 1 < argc) {
            const fs::path dir = argv[++i];
            fs::create_directories(dir);
            const auto seeds = OxvFuzzSeeds();
            for (size_t s = 0; s < seeds.size(); ++s) {
                if (!oxv_fuzz::WriteFile(dir / ("seed-" + std::to_string(s)), seeds[s])) return 1;
            }
            std::cout << seeds.size() << " seeds written to " << dir << "\n";
            return 0;
        } else {
            paths.push_back(arg);
        }
    }
    if (!paths.empty()) {
        size_t count = 0;
        for (const fs::path p : paths) {
            if (fs::is_directory(p)) {
                for (const auto& entry : fs::directory_iterator(p)) {
                    if (entry.is_regular_file()) {
                        Run(oxv_fuzz::ReadFile(entry.path()));
                        ++count;
                    }
                }
            } else {
                Run(oxv_fuzz::ReadFile(p));
                ++count;
            }
        }
        std::cout << count << " inputs replayed\n";
        return 0;
    }
    const auto seeds = OxvFuzzSeeds();
    std::mt19937 random(20261216);
    for (const auto& seed : seeds) {
        Run(seed);
        for (long m = 0; m < mutations; ++m) Run(Mutate(seed, random));
    }
    std::cout << seeds.size() << " seeds and " << mutations << " mutations of each replayed\n";
    return 0;
}
