/*
 * Lets the VNA measurement drive a connected ProductOXV200 device object through the VnaDevicePort
 * interface. Most calls pass straight on to the hardware model, the device object or its
 * calibration object, and their status comes back unchanged. The real work is in two sequences:
 * SetHwConfiguration switches the signal path over for VNA measurements, and UnSelectVNAPath
 * leaves that path again. The port keeps no state of its own, only a borrowed reference, so the
 * device object must outlive it.
 */
#include "device/DeviceVnaPort.h"

#include "base/StatusCodes.h"
#include "interfaces/CalibrationBase.h"
#include "device/DataManager.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"

namespace OXV_API {

namespace {

constexpr TgBridgePath kNoBridge = 3;

class DeviceVnaPort final : public VnaDevicePort {
public:
    explicit DeviceVnaPort(cDataManager& dm) : _dm(dm) {}

    double GetTgLoTuningResolution() override { return _dm.getHW().GetTgLoTuningResolution(); }
    double RoundTgFreqForVNA(double f) override { return _dm.getHW().RoundTgFreqForVNA(f); }
    ReturnStatus VNAOnePortInsertBandEdgeCalFreqs(std::int32_t n, const double* f, DSPL::VecReal64& out) override {
        return _dm.getHW().VNAOnePortInsertBandEdgeCalFreqs(n, f, out);
    }
    ReturnStatus GetVNAFreqBandRange(DSPL::MatReal64& bands) override { return _dm.getHW().GetVNAFreqBandRange(bands); }
    ReturnStatus GetVNAHwSourcePowerLevelSettings(VNASrcPowerLevel level, VNASrcPowerLevelHwSettings& s) override {
        return _dm.getHW().GetVNAHwSourcePowerLevelSettings(level, s);
    }
    double ReadTemp() override { return _dm.ReadTemp(); }
    ReturnStatus VNAGetMinMaxFreq(double& lo, double& hi) override { return _dm.VNAGetMinMaxFreq(&lo, &hi); }
    // The interface carries just the frequencies and the sample count; the last two arguments of
    // the device call are fixed at 0 here.
    ReturnStatus VNAStartAcquisitions(DSPL::VecReal64& f, int samples) override {
        return _dm.VNAStartAcquisitions(f, samples, 0, VNA_WindowType(0));
    }
    ReturnStatus VNACancelAcquisitions() override { return _dm.VNACancelAcquisitions(); }
    ReturnStatus VNAComputeVnaResult(std::uint16_t& flags, double& f, double& actual, DSPL::Cplx64& ratio) override {
        return _dm.VNAComputeVnaResult(flags, f, actual, ratio);
    }
    ReturnStatus VNAGetNumResultsInQueue(std::uint32_t& count) override { return _dm.VNAGetNumResultsInQueue(count); }

    // Stops at the first setter that fails and returns its status. The steps already made stay in
    // force, so after a failure the path is partly switched until UnSelectVNAPath runs.
    ReturnStatus SetHwConfiguration(const VNA_OnePortCal_HwConfig& c) override {
        RFControlBase& rf = _dm.getRF();
        // The generator has to be on first: the bridge and output level setters below answer
        // kFailed while it is disabled. Don't put one hardware lock around the whole sequence, as
        // a change here runs the host's callback, which may stop a sweep and join its thread.
        ReturnStatus s = _dm.SetTgEnable(true);
        if (s == Status::kOk) s = _dm.SetEnableVnaMode(true);
        if (s != Status::kOk) return s;
        // The direct register writes go under the hardware lock, each sequence a hold of its
        // own (the device's setters between them hold it themselves).
        _dm.TuneBypassingSettings([&] { rf.SetTGCrossover(true); });
        s = _dm.SetTgBridgeSelect(kNoBridge);
        if (s != Status::kOk) return s;
        _dm.TuneBypassingSettings([&] { rf.SetTGVNASelect(true); });
        s = _dm.SetTgOutputLevel(c.tgOutputLevel);
        if (s != Status::kOk) return s;
        _dm.TuneBypassingSettings([&] {
            // The offset is touched on LO hardware revision 1 alone; UnSelectVNAPath tests the
            // same revision when it turns the offset back on.
            if (rf.QueryLOHWRevision() == 1) {
                if (iLO* pll = rf.getPLL()) pll->SetDisableLO1FreqOffset(true);
            }
            rf.SetBridgeSwitchSelect(true);
            rf.SetInputSwitchSelect(false);
        });
        s = _dm.SetPreampEnable(c.preamp);
        if (s == Status::kOk) s = _dm.SetAutoAttenuationMode(c.autoAttenuation);
        // The fixed attenuation is written only with automatic attenuation off; otherwise
        // c.rfAttenuation is ignored.
        if (s == Status::kOk && !c.autoAttenuation) s = _dm.SetRFAttenuator(c.rfAttenuation);
        if (s != Status::kOk) return s;
        _dm.SetBypassRefLevelBeforeRun(false);
        s = _dm.SetReferenceLevel(c.referenceLevel);
        if (s != Status::kOk) return s;
        return _dm.SetNarrowFilterSelect(true);
    }
    ReturnStatus UnSelectVNAPath() override {
        RFControlBase& rf = _dm.getRF();
        bool on = false;
        ReturnStatus bridge = Status::kOk;
        // The bridge must be deselected before the generator is switched off, since the setter
        // fails once it is disabled. With the generator already off the step is skipped and counts
        // as kOk, so a repeated call reports no false failure.
        if (_dm.GetTgEnable(&on) == Status::kOk && on) bridge = _dm.SetTgBridgeSelect(kNoBridge);
        ReturnStatus s = _dm.SetTgEnable(false);
        const ReturnStatus mode = _dm.SetEnableVnaMode(false);
        _dm.TuneBypassingSettings([&] {
            rf.SetTGCrossover(false);
            rf.SetTGVNASelect(false);
            rf.SetInputSwitchSelect(true);
        });
        const ReturnStatus filter = _dm.SetNarrowFilterSelect(false);
        _dm.TuneBypassingSettings([&] {
            if (rf.QueryLOHWRevision() == 1) {
                if (iLO* pll = rf.getPLL()) pll->SetDisableLO1FreqOffset(false);
            }
        });
        // Every step runs; the first failure is reported.
        for (ReturnStatus r : {bridge, s, mode, filter}) {
            if (r != Status::kOk) return r;
        }
        return Status::kOk;
    }
    // Each text falls back to empty on its own, so one failed query does not cost the others.
    void GetIdentity(std::string& version, std::string& nomenclature, std::string& serial) override {
        char text[128] = {};
        version = _dm.GetAPIVersion(text) == Status::kOk ? text : "";
        if (_dm.GetDeviceNomenclature(&nomenclature) != Status::kOk) nomenclature.clear();
        if (_dm.GetDeviceSerialNumber(&serial) != Status::kOk) serial.clear();
    }

    // Without a calibration object the answer is kNotSupported with valid false, which a caller
    // can tell from data that was checked and found invalid.
    ReturnStatus FactoryCalIsValid(VNASrcPowerLevel level, bool& valid) override {
        valid = false;
        CalibrationBase* cal = _dm.getCalibration();
        return cal ? cal->CAL_VNA_OnePort_IsCalDataValid(valid, level) : Status::kNotSupported;
    }
    ReturnStatus FactoryCalGetData(VNASrcPowerLevel level, DSPL::VecReal64& f, DSPL::MatReal64& re,
                                   DSPL::MatReal64& im, DSPL::MatReal64& t) override {
        CalibrationBase* cal = _dm.getCalibration();
        return cal ? cal->CAL_VNA_OnePort_GetCalData(level, f, re, im, t) : Status::kNotSupported;
    }
    ReturnStatus FactoryCalGetKit(VNA_OnePortCal_CalKitInfo& kit) override {
        CalibrationBase* cal = _dm.getCalibration();
        return cal ? cal->CAL_VNA_OnePort_GetCalibKitInfo(kit) : Status::kNotSupported;
    }
    ReturnStatus FactoryCalGetHwConfig(VNA_OnePortCal_HwConfig& c, VNASrcPowerLevel level) override {
        CalibrationBase* cal = _dm.getCalibration();
        return cal ? cal->CAL_VNA_OnePort_GetHWConfiguration(c, level) : Status::kNotSupported;
    }
    // There is no status to return here, so 0 stands for a missing calibration object.
    std::int64_t FactoryCalDateTime() override {
        CalibrationBase* cal = _dm.getCalibration();
        return cal ? cal->VnaOnePortCalDateTime() : 0;
    }

private:
    cDataManager& _dm;
};

}  // namespace

std::unique_ptr<VnaDevicePort> MakeDeviceVnaPort(cDataManager& dm) {
    // The order matters: getRF() is dereferenced only after the pointer test. The port's methods
    // use getHW() and getRF() unchecked, so they rely on the product objects staying in place
    // after this test.
    if (!dm.HasProductObjects() || dm.getRFPtr() == nullptr || dm.getRF().GetProduct() != ProductOXV200) return nullptr;
    return std::make_unique<DeviceVnaPort>(dm);
}

}  // namespace OXV_API
