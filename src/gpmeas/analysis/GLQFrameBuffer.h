#pragma once

#include "dspl/infra/IntVector.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

// One delivered display frame of the persistence engine (GLQProcessing): counters, trigger and
// status information, the spectrum bitmap and traces and the spectrogram bitmap. The engine
// fills it at the end of a frame and a reader takes it through the one-slot handshake of
// GLQProcessing (IsFrameBufferAvailable / GetFrameBuffer / FinishFrameBuffer). The record
// itself has no lock: the handshake decides who may touch it.
struct GLQFrameBuffer {
    GLQFrameBuffer() = default;
    ~GLQFrameBuffer();
    GLQFrameBuffer(const GLQFrameBuffer&) = delete;
    GLQFrameBuffer& operator=(const GLQFrameBuffer&) = delete;

    // Gives sogramBitmap room for `size` bytes: a new array when the size changes, the present
    // one (or a first one) when it is the same. A size below 1 leaves no array.
    void AllocateSogramBitmap(Int32 size);

    Int32 fftPerFrame = 0;
    Int64 fftCount = 0;
    Int64 frameCount = 0;
    Real64 timeStamp = 0.0;  // ticks, first block of the frame
    UInt32 acqDataStatus = 0;
    bool containTrigger = false;
    Real64 minSigDuration = 0.0;  // s: largest block spacing in the frame plus one block duration
    bool minSigDurOutOfRange = false;
    Int32 spectrumBitmapWidth = 0;
    Int32 spectrumBitmapHeight = 0;
    Int32 spectrumBitmapSize = 0;
    Int32 spectrumTraceLength = 0;
    Int32 numSpectrumTraces = 0;
    bool spectrumEnabled = false;
    bool spectrogramEnabled = false;
    Real64 latestFFtTimeStamp = 0.0;
    Int32 latestSogramHiResBufWriteIndex = 0;
    bool latestSogramHiResPartialLine = false;
    VecReal32 spectrumBitmap;      // row after row, row 0 = top of the amplitude axis
    VecReal32 spectrumTraces[3];   // watts
    Int32 sogramBitmapWidth = 0;
    Int32 sogramBitmapHeight = 0;
    Int32 sogramBitmapSize = 0;
    Int32 sogramBitmapNumValidLines = 0;
    UInt8* sogramBitmap = nullptr;  // owned; newest line first
    Int32 sogramNumFftInLatestLine = 0;
    VecReal64 sogramBitmapTimeStamp;
    VecInt16 sogramBitmapContainTrigger;
    Int32 sogramBitmapCapacity = 0;  // bytes held by sogramBitmap
};

}  // namespace DSPL
