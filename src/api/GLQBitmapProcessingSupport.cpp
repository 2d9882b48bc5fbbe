// Exported colour-mapping helpers of the persistence bitmaps.

#include "api/GLQBitmapProcessingSupport.h"

#include <cmath>
#include <source_location>
#include <cstdint>
#include <memory>
#include <mutex>

#include "api/Boundary.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

namespace {

// Scratch of MapDensityDataToColorRange, kept between calls so that same-sized bitmaps allocate
// nothing; Destroy releases it. The lock makes concurrent callers safe.
std::mutex g_mappingLock;
// Made on the first mapping call and given back by Destroy. Read and replace it only while holding
// g_mappingLock.
std::unique_ptr<VecReal32> mappingBuffer;

// The low 16 bits of the integer part of x (0 for NaN and for values beyond the 64-bit range).
UInt16 Low16OfIntegerPart(Real32 x) {
    // The negated test also turns away NaN, because a comparison with NaN is false. The limit lies
    // just under 2^63, so the cast below gets a value that Int64 can hold.
    if (!(std::fabs(x) < 9.2e18f)) return 0;
    // The cast cuts toward zero and the mask wraps modulo 65536, so 32767.5 gives 32767, 65536
    // gives 0 and -1 gives 65535.
    return static_cast<UInt16>(static_cast<std::uint64_t>(static_cast<Int64>(x)) & 0xffffu);
}

// The exports here return void, so the status of RunBoundary is dropped and a failed call looks to
// the caller like a finished one.
template <typename Body>
void Guarded(Body&& body, OXV_API::ExportClass bound = {}) noexcept {
    (void)OXV_API::RunBoundary(
        [&]() -> ReturnStatus {
            body();
            return OXV_API::Status::kOk;
        },
        bound);
}

}  // namespace

}  // namespace DSPL

using namespace DSPL;

void NormalizeDensity(float* data, int length, float factor) {
    if (data == nullptr || length < 1) return;
    Guarded([&] { TargetLib::MulC_32f_I(factor, data, length); });
}

void MapDensityDataToColorRange(const float* src, uint16_t* dst, int length, float lo, float hi) {
    if (src == nullptr || dst == nullptr || length < 1) return;
    Guarded([&] {
        // Held until the last step, because the buffer carries the intermediate values from the
        // copy to the conversion.
        std::lock_guard<std::mutex> lock(g_mappingLock);
        if (!mappingBuffer) mappingBuffer = std::make_unique<VecReal32>();
        VecReal32& buf = *mappingBuffer;
        buf.Resize(length);
        // The arithmetic runs on this copy, so the caller's src stays unchanged.
        TargetLib::Copy_32f(src, buf.GetPtr(0), length);
        TargetLib::SubC_32f_I(lo, buf.GetPtr(0), length);
        // After this step lo maps to 0 and hi to 1. With lo 0.2 and hi 0.7, an input of 0.45
        // becomes 0.25 and then 0.5.
        TargetLib::MulC_32f_I(1.0f / (hi - lo), buf.GetPtr(0), length);
        TargetLib::Convert_32f16u(buf.GetPtr(0), dst, length, TargetLib::RndNear, -16);
    });
}

void MapHitDataToColorRange(const uint16_t* src, uint16_t* dst, int length, float lo, float hi) {
    if (src == nullptr || dst == nullptr || length < 1) return;
    Guarded([&] {
        // The limits are fractions of the 16-bit full scale: lo 0.25 gives 16383.75, cut to an
        // offset of 16383.
        const UInt16 offset = Low16OfIntegerPart(65535.0f * lo);
        UInt16 range = Low16OfIntegerPart((hi - lo) * 65535.0f);
        // Limits closer than one 16-bit step, equal ones included, give a range of 0, which must
        // not reach the division below.
        if (range == 0) range = 1;
        // The difference goes straight into dst and is divided there, so this mapping needs
        // neither the scratch buffer nor its lock.
        TargetLib::SubC_16u(src, offset, dst, length, 0);
        TargetLib::DivC_16u_I(range, dst, length, -16);
    });
}

void StretchBitmap(const uint8_t* src, int srcWidth, int srcHeight, int srcStep, int srcRoiX, int srcRoiY,
                   int srcRoiWidth, int srcRoiHeight, uint8_t* dst, int dstWidth, int dstHeight, int dstStep,
                   int dstRoiX, int dstRoiY, double xFactor, double yFactor, double xShift, double yShift,
                   double xCenter, double yCenter, int interpolation) {
    Guarded([&] {
        TargetLib::StretchBitmap(src, srcWidth, srcHeight, srcStep, srcRoiX, srcRoiY, srcRoiWidth, srcRoiHeight, dst,
                                 dstWidth, dstHeight, dstStep, dstRoiX, dstRoiY, xFactor, yFactor, xShift, yShift,
                                 xCenter, yCenter, interpolation);
    });
}

void Destroy(void) {
    Guarded([&] {
        {
            // The inner block ends the lock before the stretch buffer is released, since the lock
            // covers the mapping buffer alone.
            std::lock_guard<std::mutex> lock(g_mappingLock);
            // A later MapDensityDataToColorRange finds the pointer empty and makes a new buffer,
            // so mapping still works after Destroy.
            mappingBuffer.reset();
        }
        TargetLib::DestroyStretchBuffer();
    });
}
