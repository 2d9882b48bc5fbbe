#pragma once

#include <cstdint>

#include "base/StatusCodes.h"

namespace OXV100_API {

class cCalibration100;

// The factory and engineering test bench of the compact calibration: drives the calibration
// steps with fixed synthetic data, reads the stored results back and compares them exactly
// (3004 "Failed" on a difference), exercises the calibration-config and product-information
// blocks, and dumps repeated normalizations and the reference-level hardware settings to
// engineering text files. The tests change the instrument and restore nothing.
//
// Reached through cCalibration100::TestCalibration, which hands it the calibration object for
// the call only: the bench never keeps a pointer that could outlive a disconnect.
//
// Threads: the caller's; no acquisition may run meanwhile. Not reentrant.
class CalibrationTest {
public:
    // Runs test `test` (1 to 18) on `control`; a number outside 1 to 18 does nothing and gives 0.
    // Only the first argument selects anything.
    static OXV_API::ReturnStatus Run(cCalibration100& control, int test, int second, double a, double b);

    // The calibration object of the test in progress (null outside Run).
    static cCalibration100* Control() { return _control; }

    static OXV_API::ReturnStatus DEBUG_TestCalibration(int test, int, double, double);
    static OXV_API::ReturnStatus DEBUG_TestEraseCalConfigData();
    static OXV_API::ReturnStatus DEBUG_TestProductInfoData();
    static OXV_API::ReturnStatus DEBUG_TestSaveCalibConstantFromFilesToFlash();
    static OXV_API::ReturnStatus DEBUG_TestRecallCalibConstant();
    static OXV_API::ReturnStatus DEBUG_TestReferenceOscillatorCalibration();
    static OXV_API::ReturnStatus DEBUG_TestRFSP_RFGainCal();
    static OXV_API::ReturnStatus DEBUG_TestRFSP_IFVGACal();
    static OXV_API::ReturnStatus DEBUG_TestRFSP_RFAttenCal();
    static OXV_API::ReturnStatus DEBUG_TestIFCR();
    static OXV_API::ReturnStatus DEBUG_TestLFSP_GainCal();
    static OXV_API::ReturnStatus DEBUG_TestRFSP_GainNormCal();
    static OXV_API::ReturnStatus DEBUG_TestRFSP_GainNormCal1();
    static OXV_API::ReturnStatus DEBUG_TestIFCR_NormCal();
    static OXV_API::ReturnStatus DEBUG_TestIFCR_NormCal1();
    static OXV_API::ReturnStatus DEBUG_TestAlignment();
    static OXV_API::ReturnStatus CalibrateRFSP_GainNorm();
    static OXV_API::ReturnStatus CalibrateIFCR_Norm();
    static OXV_API::ReturnStatus TestRefLevelHwSettings();
    static bool IsOXV110B();

private:
    static inline cCalibration100* _control = nullptr;
};

}  // namespace OXV100_API
