#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "dspl/infra/DSPLException.h"
#include "gpmeas/analysis/GLQProcessing.h"

namespace glq_test {

using DSPL::GLQProcessing;
using DSPL::Int32;
using DSPL::Int64;
using DSPL::Real32;
using DSPL::Real64;
using DSPL::VecReal32;
using DSPL::VecReal64;

constexpr Real64 kFs = 112e6;
constexpr Real64 kWindowFactor = 2.2292;

// Every output of the consumer's GetSettings.
struct Plan {
    Int32 numTd = 0, numFd = 0, perFrame = 0, width = 0, height = 0, traceLength = 0;
    Real64 interval = 0, fftTime = 0, rbw = 0;
    GLQProcessing::AcqIntervalTypes type = GLQProcessing::AcqIntervalBlockLimited;
    Real32 decay = 0;
    bool spectrumOn = false, sogramOn = false;
};

inline Plan ReadPlan(const GLQProcessing& glq) {
    Plan p;
    glq.GetSettings(p.numTd, p.numFd, p.perFrame, p.interval, p.fftTime, p.type, p.decay, p.rbw, p.width, p.height,
                    p.traceLength, p.spectrumOn, p.sogramOn);
    return p;
}

struct Params {
    Real64 rbw = 300e3;
    Real64 span = 40e6;
    Real64 fcenter = 28e6;
    Int32 width = 801;
    Int32 tppbp = 1;
    GLQProcessing::VerticalUnitType unit = GLQProcessing::VerticalUnitdBm;
    Real64 top = 0.0, bottom = -100.0;
    bool infinite = false;
    Real64 persistence = 1.0;
    bool onlyTriggered = false;
};

inline void SetParams(GLQProcessing& glq, const Params& p) {
    glq.SetParameters(kFs, p.span, p.rbw, p.fcenter, p.width, p.tppbp, p.unit, p.top, p.bottom, p.infinite,
                      p.persistence, p.onlyTriggered);
}

inline std::unique_ptr<GLQProcessing> MakeEngine(const Params& p, bool spectrum = true, bool sogram = false) {
    auto glq = std::make_unique<GLQProcessing>();
    SetParams(*glq, p);
    glq->Configure(spectrum, sogram);
    return glq;
}

// A block of n samples of a cosine of amplitude a at frequency f (Hz) at the sample rate kFs,
// starting at sample offset `start`, computed in double precision.
inline VecReal32 Tone(Int32 n, Real64 a, Real64 f, Int64 start = 0) {
    VecReal32 v(n);
    for (Int32 i = 0; i < n; ++i) v[i] = static_cast<Real32>(a * std::cos(2.0 * M_PI * f / kFs * (start + i)));
    return v;
}

// Runs fn and expects DSPLException 10002 with exactly `message`.
inline void ExpectRejected(const std::function<void()>& fn, const std::string& message) {
    try {
        fn();
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const DSPL::DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPL::DSPLErrorCode::InvalidInputParameter);
        EXPECT_STREQ(e.GetMessage(), message.c_str());
    }
}

// dBm of a power in watts, in double precision.
inline Real64 Dbm(Real64 watts) { return 10.0 * std::log10(watts * 1000.0); }
inline Real64 Watts(Real64 dbm) { return std::pow(10.0, dbm / 10.0) / 1000.0; }

}  // namespace glq_test
