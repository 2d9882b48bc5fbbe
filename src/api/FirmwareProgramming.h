#pragma once

#include <chrono>

namespace OXV_API {

// The waits of the firmware and FPGA programming functions: the pause after entering flash
// mode before the FPGA region is erased and before the FPGA is reloaded, and the boot loader's
// wait before it starts downloaded firmware (1 s each). Process-wide; tests shorten them. Safe
// to call from any thread (an atomic); a call already under way keeps the value it read.
void SetProgrammingPausesForTesting(std::chrono::milliseconds pause);

}  // namespace OXV_API
