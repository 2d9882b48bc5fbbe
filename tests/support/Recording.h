#pragma once

// A small IF recording (.zqf) made by the library's own writers: the IF data-file header
// filled from the test device stand-in (TestIFStreamHost), then frames whose footers count on
// from 0 (MakeFrame). Tests change header items before it is written; nothing binary is
// committed. Header-only.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "shared/OXVVersionedHeaderFile.h"
#include "support/IFStreamRig.h"

namespace oxv_test {

// Writes a header and `frames` frames (counters from `firstCounter`) to `path`; `edit` may
// change header items after they were filled from the stand-in. False when a write fails.
inline bool WriteRecording(const std::filesystem::path& path, std::uint32_t frames,
                           const std::function<void(OXV_API::OXVVersionedHeaderFile&)>& edit = {},
                           std::uint32_t firstCounter = 0) {
    TestIFStreamHost host;
    OXV_API::OXVVersionedHeaderFile header(&host);
    header.SetMode(1);
    header.UpdateContents();
    if (edit) edit(header);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = header.Write(f);
    for (std::uint32_t k = 0; ok && k < frames; ++k) {
        const auto frame = MakeFrame(firstCounter + k);
        ok = std::fwrite(frame.data(), 1, frame.size(), f) == frame.size();
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace oxv_test
