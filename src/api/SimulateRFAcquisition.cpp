// Synthetic spectrogram lines for display tests of a host.

#include "api/SimulateRFAcquisition.h"

#include <cmath>
#include <new>
#include <vector>

#include "api/Boundary.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/math/MathUtils.h"

using namespace DSPL;

// Each array comes from new[] and passes to the caller, zeroed beyond the last line that fits. The
// curve is 20 * scale * log10 of a rectified sine, shifted a little from line to line.
void SimulateGLQOgramTraces(int16_t** buffers, int numBuffers, int bufferLength, int linesPerBuffer, int lineLength,
                            float scale) {
    if (buffers == nullptr || numBuffers < 1) return;
    // If an allocation throws part way, the entries not yet reached read null instead of what the
    // caller had there.
    for (int b = 0; b < numBuffers; ++b) buffers[b] = nullptr;
    (void)OXV_API::RunBoundary([&]() -> ReturnStatus {
        const Int32 length = bufferLength > 0 ? bufferLength : 0;
        const Int32 lineLen = lineLength > 0 ? lineLength : 0;
        if (lineLen > length) {
            // No line fits: the arrays stay zero, and nothing the size of a line is made.
            for (int b = 0; b < numBuffers; ++b) buffers[b] = new Int16[static_cast<std::size_t>(length)]();
            return OXV_API::Status::kOk;
        }
        const Real32 x = 31.415928f / static_cast<Real32>(lineLength);  // ten turns of pi per line
        std::vector<Real32> ramp(static_cast<std::size_t>(lineLen)), values(ramp.size());
        for (Int32 k = 0; k < lineLen; ++k) ramp[k] = static_cast<Real32>(k) * x;
        // Both live outside the buffer loop, so the pattern goes on from one buffer into the next.
        Int32 shift = 0, step = 1;
        for (int b = 0; b < numBuffers; ++b) {
            Int16* buf = new Int16[static_cast<std::size_t>(length)]();
            buffers[b] = buf;
            for (Int32 line = 0; line < linesPerBuffer; ++line) {
                // Only lines that fit are written; the pattern slides on regardless.
                const Int64 end = (Int64(line) + 1) * lineLen;
                if (lineLen > 0 && end <= length) {
                    const Real32 s = static_cast<Real32>(shift) * x;
                    for (Int32 k = 0; k < lineLen; ++k) {
                        // The guard keeps log10 finite where the sine is zero, as at k = 0 with
                        // shift 0.
                        const Real32 mag = std::fabs(std::sin(ramp[k] - s)) + MathUtils::Log0Guard;
                        values[k] = 20.0f * scale * std::log10(mag);
                    }
                    TargetLib::Convert_32f16s(values.data(), buf + end - lineLen, lineLen, TargetLib::RndNear, -16);
                }
                const Int32 previous = shift;
                shift += step;
                // The shift turns round at either end without repeating it: lineLen 4 gives 0, 1,
                // 2, 3, 2, 1, 0, 1.
                if (shift < 0 || shift > lineLen - 1) {
                    step = -step;
                    shift = previous + step;
                }
            }
        }
        return OXV_API::Status::kOk;
    });
}
