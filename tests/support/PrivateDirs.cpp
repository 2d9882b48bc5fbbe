// Linked into every test program: the process gets directories of its own for everything the
// library keeps per user or per machine (the calibration cache, the normalization cache, the
// simulated flash images below the cache root, the engineering dumps), so tests that run side
// by side never read or overwrite each other's files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "shared/FlashCacheManager.h"
#include "support/TempDir.h"

namespace {

// Before main, while one thread runs: the environment the library reads. The cache root's rule
// falls back to XDG_CACHE_HOME, so a test that clears the root override stays in this
// process's tree as well.
struct PrivateDirs {
    PrivateDirs() {
        ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
        ::setenv("OXV_ENGINEERING_DIR", (dir.path() / "engineering").c_str(), 1);
        std::filesystem::create_directories(dir.path() / "engineering");
    }
    oxv_test::TempDir dir;  // removed with its contents after main
};
const auto g_privateDirs = std::make_unique<PrivateDirs>();

// The override too, for a machine where the documented root exists (it would win over the
// rule). Set once tests run: the library's globals are constructed by then.
class PrivateCacheRoot : public ::testing::Environment {
public:
    void SetUp() override {
        OXV_API::FlashCacheManager::SetCacheRootOverride(g_privateDirs->dir.path() / "cache" / "CalibrationCache");
    }
    void TearDown() override { OXV_API::FlashCacheManager::SetCacheRootOverride({}); }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new PrivateCacheRoot);

}  // namespace
