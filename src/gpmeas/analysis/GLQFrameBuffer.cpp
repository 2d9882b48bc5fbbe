// The frame buffer record and its one-slot handshake between the engine and a reader.

#include "gpmeas/analysis/GLQFrameBuffer.h"

#include "gpmeas/analysis/GLQProcessing.h"

namespace DSPL {

// The record owns the array and cannot be copied, so it is freed once; deleting a null pointer
// does nothing.
GLQFrameBuffer::~GLQFrameBuffer() { delete[] sogramBitmap; }

void GLQFrameBuffer::AllocateSogramBitmap(Int32 size) {
    if (size < 1) {
        delete[] sogramBitmap;
        sogramBitmap = nullptr;
        sogramBitmapCapacity = 0;
        return;
    }
    if (size != sogramBitmapCapacity || sogramBitmap == nullptr) {
        delete[] sogramBitmap;
        // Cleared before the allocation: if new throws, the destructor does not free the old array
        // twice, and the null test above makes a later call try again.
        sogramBitmap = nullptr;
        sogramBitmap = new UInt8[static_cast<std::size_t>(size)];
    }
    sogramBitmapCapacity = size;
}

void GLQProcessing::UpdateFrameBuffer() {
    // Taken: the reader owns the record until it finishes it; this frame is not delivered.
    if (!m_bFrameBufferFree.load(std::memory_order_acquire)) return;
    GLQFrameBuffer& fb = m_frameBuffer;
    fb.fftPerFrame = m_fftPerFrame;
    fb.timeStamp = m_frameTimeStamp;
    fb.spectrumEnabled = m_bSpectrumEnabled;
    fb.spectrogramEnabled = m_bSogramEnabled;
    fb.fftCount = m_fftCount;
    fb.frameCount = m_frameCount;
    fb.acqDataStatus = m_frameAcqStatus;
    fb.containTrigger = m_bFrameTriggered;
    // Spacing is in ticks and the block duration in seconds: 1000 ticks at 1,000,000 per second
    // plus 0.0005 s give 0.0015 s.
    fb.minSigDuration = m_maxFFtSpacing / m_ticksPerSec + m_fftTime;
    // Flags a duration more than one sample period above the planned interval plus one block.
    fb.minSigDurOutOfRange = fb.minSigDuration > 1.0 / m_planSampFreq + (m_fftInterval + m_fftTime);

    if (m_bSpectrumEnabled) {
        fb.spectrumBitmapWidth = m_planBitmapWidth;
        fb.spectrumBitmapHeight = m_planBitmapHeight;
        fb.spectrumBitmapSize = m_planBitmapWidth * m_planBitmapHeight;
        fb.numSpectrumTraces = kNumTraces;
        fb.spectrumTraceLength = m_traceLength;
        // The forms without a lock are needed, as ApplyNL runs with m_mutex held.
        GetSpectrumBitmapNL(fb.spectrumBitmap);
        for (Int32 t = 0; t < kNumTraces; ++t) GetSpectrumTraceNL(t, fb.spectrumTraces[t]);
    }
    if (m_bSogramEnabled) {
        const Int32 W = m_sogramBitmapWidth, L = m_sogramBitmapLines;
        fb.sogramBitmapWidth = W;
        fb.sogramBitmapHeight = L;
        fb.sogramBitmapSize = W * L;
        fb.sogramNumFftInLatestLine = GetSogramNumFFtInLatestBitmapLineNL();
        fb.AllocateSogramBitmap(W * L);
        GetSogramBitmapNL(fb.sogramBitmap, fb.sogramBitmapNumValidLines, fb.sogramBitmapTimeStamp,
                          fb.sogramBitmapContainTrigger);
    }
    fb.latestFFtTimeStamp = m_timeStamp;
    fb.latestSogramHiResBufWriteIndex = m_hiResWriteIndex;
    fb.latestSogramHiResPartialLine = IsPartialHiResLineNL();
    // Comes last, with release order, so that a reader that sees the flag through an acquire load
    // also sees every field written above.
    m_bFrameBufferFree.store(false, std::memory_order_release);
}

// Notes where the delivered frame ended, then gives the record back. The lock keeps ApplyNL from
// refilling it in between, and the release store pairs with the acquire load in UpdateFrameBuffer.
void GLQProcessing::FinishFrameBuffer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_latestFrameTimeStamp = m_frameBuffer.latestFFtTimeStamp;
    m_latestFrameHiResWriteIndex = m_frameBuffer.latestSogramHiResBufWriteIndex;
    m_bLatestFramePartialHiRes = m_frameBuffer.latestSogramHiResPartialLine;
    m_bFrameBufferFree.store(true, std::memory_order_release);
}

}  // namespace DSPL
