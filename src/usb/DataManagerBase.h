/*
 * Builds the abstract device interface by expanding one operation table into virtual functions,
 * then adds small helpers that work through that interface. The kind in each table row picks the
 * function's body, so a derived object has to supply just the pure ones. The two scope classes
 * borrow a device by reference, change one of its settings and put it back in their destructors,
 * so they must end before the device does and in reverse order of creation. The retune helper
 * marks the tuning as owed before it tries to restore it. On a device that keeps the base bodies
 * for the optional operations, these helpers change nothing.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/StatusCodes.h"
#include "interfaces/ProductTypes.h"
#include "usb/USBController.h"  // FlashDeviceType, cUsbDevice
#include "dspl/infra/Types.h"       // DSPL::Cplx64
#include "shared/VersionedItem.h"   // VersionTriple

// Exported records the device object fills; the public headers define them.
struct IQBLK_ACQINFO;
// Declared at global scope, outside OXV_API, because that is where the public definition lives.
// Moved inside the namespace, this line would name a different type, and overrides written against
// the public record would no longer match the table's signature. The table passes it by pointer,
// so the incomplete type is enough here.
struct ExternalCorrectionTableType;

namespace DSPL {
// Taken by reference in GetIQData, so the declaration suffices. A caller that creates the vector
// needs its full header.
class VecCplx32;
// Used by reference in VNAStartAcquisitions. It has to stay inside DSPL, since the table spells
// the parameter as DSPL::VecReal64.
class VecReal64;
}  // namespace DSPL

namespace OXV_API {

// From here to the end of the list the types appear in the table only behind pointers, references
// or smart pointers, so this widely used header needs none of their definitions. Code that calls a
// member of one of them includes that type's own header.
class cHW;
// Handed out both as a reference (getRF) and as a pointer (getRFPtr), each in a const and a
// non-const form. The pointer form can express absence, the reference form cannot.
class RFControlBase;
// Reached by pointer, and the const overload of getCalibration returns a pointer to const, so a
// const device does not give away write access.
class CalibrationBase;
// getDiagnostics returns a reference and has no const overload, so code that holds a const device
// cannot reach it.
class DiagnosticsBase;
// Returned by reference from getProductDataManager. The device keeps ownership, and the reference
// is good only as long as the device lives.
class DataManagerProduct;
// A raw pointer from getRevisionInfo passes no ownership, so the caller must not delete it.
class AbstractRevisionInfo;
// getIQConsumer is a non-const operation, as is getSweptConsumer, so neither consumer can be had
// from a const device.
class IQConsumer;
class SweptConsumer;
// Returned as a plain pointer that stays owned on the device side. Holding it past the device's
// lifetime leaves it dangling.
class MeasurementManager;
// Const access has a name of its own, getConstVNAMeas, and is not an overload as with getHW.
// Calling getVNAMeas on a const device therefore does not compile.
class VNAMeas;
// GetIQHeader writes into storage the caller supplies, so a caller needs the full definition to
// make one, while this interface does not.
struct IQHeader;
// Passed by pointer to SweptIQSetConfig next to a bool. The signature says nothing about how long
// the pointee must live, so check the override before passing a local object.
struct sAutoSteppingInfo;
// Appears as a reference to a std::unique_ptr, which is legal for an incomplete type. Code that
// destroys or resets such a unique_ptr needs the full definition, because the default deleter
// refuses to compile on an incomplete type.
struct IQMeasurementConfig;
// Passed to SweptIQStartAcquisitions by non-const reference, so an override may change the
// caller's object, and a temporary cannot be passed.
struct IQControllerAcquisitionConfig;
// Appears in AcquireVNAData inside a vector of unique_ptr taken by reference. Whoever owns that
// vector needs the complete type, since destroying the vector deletes its elements.
struct SweptAcquisitionConfig;

// Every operation of the device interface, in slot order:
// X(kind, result, name, (parameters), qualifier). The kind says what the base gives it:
//   PURE  no body: every device object provides it;
//   NS    9901 "Command is not supported by this instrument.", outputs untouched;
//   ZERO  a zero result ({}): null text, status 0, 0.0;
//   NONE  an empty body.
// cDataManager declares its overrides from the same table.
#define OXV_DATA_MANAGER_OPERATIONS(X)                                                                          \
    X(ZERO, const char*, GetErrorString, (ReturnStatus), )                                                      \
    X(PURE, ReturnStatus, RetrievePathToFlashFile, (FlashDeviceType, wchar_t*, int, const char*), )            \
    X(PURE, double, ReadTemp, (), )                                                                             \
    X(NS, ReturnStatus, GetProduct, (Product_e&), )                                                             \
    /* identity and versions */                                                                                 \
    X(PURE, ReturnStatus, GetAPIVersion, (char*), )                                                             \
    X(PURE, ReturnStatus, GetFirmwareVersion, (std::uint8_t*, std::uint8_t*), )                                 \
    X(PURE, ReturnStatus, GetFPGAVersion, (std::uint8_t*, std::uint8_t*), )                                     \
    X(PURE, ReturnStatus, GetHWVersion, (std::uint8_t*), )                                                      \
    X(PURE, ReturnStatus, GetDeviceSerialNumber, (std::wstring*), )                                             \
    X(PURE, ReturnStatus, GetDeviceNomenclature, (std::wstring*), )                                             \
    X(PURE, ReturnStatus, GetDeviceSerialNumber, (std::string*), )                                              \
    X(PURE, ReturnStatus, GetDeviceNomenclature, (std::string*), )                                              \
    X(PURE, double, GetTotalPathGain, (bool), )                                                                 \
    /* acquisition */                                                                                           \
    X(PURE, ReturnStatus, GetIQBandwidth, (double*), )                                                          \
    X(PURE, ReturnStatus, SetMFCSerialNumber, (std::string), )                                                  \
    X(PURE, ReturnStatus, SetIQBandwidth, (double), )                                                           \
    X(PURE, ReturnStatus, SetTriggerMode, (TriggerMode), )                                                      \
    X(PURE, ReturnStatus, SetTriggerPositionPercent, (double), )                                                \
    X(PURE, ReturnStatus, SetIQRecordLength, (std::int64_t), )                                                  \
    X(NS, ReturnStatus, GetIQRecordLength, (std::int64_t*), )                                                   \
    X(PURE, ReturnStatus, Run, (RunStartMode), )                                                                \
    X(PURE, ReturnStatus, PrepareForRun, (), )                                                                  \
    X(PURE, ReturnStatus, StartFrameTransfer, (), )                                                             \
    X(PURE, ReturnStatus, Stop, (), )                                                                           \
    X(PURE, ReturnStatus, GetIQHeader, (IQHeader*), )                                                           \
    X(PURE, ReturnStatus, GetIQAcqInfo, (IQBLK_ACQINFO*), )                                                     \
    X(PURE, ReturnStatus, GetIQData, (DSPL::VecCplx32&, int), )                                                 \
    X(PURE, ReturnStatus, WaitForIQDataReady, (int, bool*), )                                                   \
    X(PURE, ReturnStatus, FinishedIQData, (), )                                                                 \
    X(PURE, ReturnStatus, GetIFSamples, (float*, int, int), )                                                   \
    X(PURE, ReturnStatus, WaitForVNADataReady, (int, bool*), )                                                  \
    /* tuning, reference level and reference */                                                                \
    X(NS, ReturnStatus, SetCenterFreq, (double, bool, double), )                                                \
    X(NS, ReturnStatus, GetCenterFreq, (double*), )                                                             \
    X(NS, ReturnStatus, SetCenterFreqUser, (double), )                                                          \
    X(NS, ReturnStatus, SetCenterFreqInternal, (double), )                                                      \
    X(NS, ReturnStatus, TuneInstrument, (double), )                                                             \
    X(NS, ReturnStatus, GetReferenceLevel, (double*), )                                                         \
    X(NS, ReturnStatus, SetReferenceLevel, (double), )                                                          \
    X(NS, ReturnStatus, GetExternalRefEnable, (bool*), )                                                        \
    X(NS, ReturnStatus, CONFIG_SetFrequencyReferenceSource, (FREQREF_SOURCE), )                                 \
    X(NS, ReturnStatus, CONFIG_GetFrequencyReferenceSource, (FREQREF_SOURCE*), )                                \
    X(NS, ReturnStatus, SetExternalRefEnable, (bool), )                                                         \
    X(NS, ReturnStatus, SetInternalReferenceOut, (bool), )                                                      \
    X(NS, ReturnStatus, GetInternalReferenceOut, (bool*), )                                                     \
    X(NS, ReturnStatus, GetAdcSamplingFreq, (double&), const)                                                   \
    /* signal path */                                                                                           \
    X(NS, ReturnStatus, SetPreampEnable, (bool), )                                                              \
    X(PURE, ReturnStatus, GetInputEnable, (bool*), )                                                            \
    X(NS, ReturnStatus, SetInputEnable, (bool), )                                                               \
    X(PURE, ReturnStatus, GetPreampEnable, (bool*), )                                                           \
    X(PURE, ReturnStatus, GetRFAttenuatorStepSize, (float*), )                                                  \
    X(PURE, ReturnStatus, GetRFAttenuator, (double*), )                                                         \
    X(PURE, ReturnStatus, SetRFAttenuator, (double), )                                                          \
    X(PURE, ReturnStatus, GetAutoAttenuationMode, (bool*), )                                                    \
    X(PURE, ReturnStatus, SetAutoAttenuationMode, (bool), )                                                     \
    X(PURE, ReturnStatus, GetSignalPathOptimizationMode, (SPO_MODE*), )                                         \
    X(PURE, ReturnStatus, SetSignalPathOptimizationMode, (SPO_MODE), )                                          \
    X(PURE, ReturnStatus, IsOverTemperature, (bool*), )                                                         \
    /* alignment */                                                                                             \
    X(NS, ReturnStatus, RunAlignment, (), )                                                                     \
    X(NS, ReturnStatus, IsAlignmentNeeded, (bool*), )                                                           \
    X(NS, ReturnStatus, IsAligned, (bool*), const)                                                              \
    X(NS, ReturnStatus, SetLastAlignedTemperature, (double), )                                                  \
    X(NS, ReturnStatus, SetLastAlignmentStatus, (ReturnStatus), )                                               \
    X(NS, ReturnStatus, IsWarmedUp, (bool*), )                                                                  \
    X(NS, ReturnStatus, IsDueForOtherAlignment, (bool*), )                                                      \
    X(NS, ReturnStatus, IsTemperatureAlignmentNeeded, (bool*), )                                                \
    X(NS, ReturnStatus, SetTimeOfLastAlignment, (std::chrono::system_clock::time_point&), )                     \
    /* factory data and flash */                                                                                \
    X(NS, ReturnStatus, EraseCalProductInfoData, (int), )                                                       \
    X(NS, ReturnStatus, SetFlashProductInfoData, (char*, char*, char*, char*), )                                \
    X(NS, ReturnStatus, GetFlashProductInfoData, (char*, char*, char*, char*, int), )                           \
    X(NS, ReturnStatus, SetFlashProductInfoString, (OXVBlock::ProductInfoType, char*), )                        \
    X(NS, ReturnStatus, GetFlashProductInfoString, (OXVBlock::ProductInfoType, char*, int), )                   \
    X(NS, ReturnStatus, AddFlashFile, (FlashDeviceType, const wchar_t*, const char*, bool), )                   \
    X(NS, ReturnStatus, AddFlashFileFromMemory, (FlashDeviceType, const unsigned char*, std::uint32_t, const char*, bool), ) \
    X(NS, ReturnStatus, MountFlash, (FlashDeviceType, bool), )                                                  \
    X(NS, ReturnStatus, GetFlashFileSystemCapacity, (FlashDeviceType, std::uint64_t*), )                        \
    /* tracking generator */                                                                                    \
    X(PURE, ReturnStatus, GetTgBridgeEnable, (bool*), )                                                         \
    X(PURE, ReturnStatus, SetTgBridgeEnable, (bool), )                                                          \
    X(PURE, ReturnStatus, SetTgBridgeSelect, (TgBridgePath), )                                                  \
    X(PURE, ReturnStatus, GetTgBridgeSelect, (TgBridgePath*), )                                                 \
    X(PURE, ReturnStatus, SetTgFineAttenuatorLevel, (double), )                                                 \
    X(PURE, ReturnStatus, GetTgFineAttenuatorLevel, (double*), )                                                \
    X(PURE, ReturnStatus, GetTgEnable, (bool*), )                                                               \
    X(PURE, ReturnStatus, SetTgEnable, (bool), )                                                                \
    X(ZERO, ReturnStatus, SetTgEnableChangeCallback, (void (*)()), )                                            \
    X(PURE, ReturnStatus, GetTgOutputLevel, (double*), )                                                        \
    X(PURE, ReturnStatus, SetTgOutputLevel, (double), )                                                         \
    X(PURE, ReturnStatus, SetTgOutputLevelInternal, (double), )                                                 \
    X(PURE, ReturnStatus, GetTgFreq, (double*), )                                                               \
    X(PURE, ReturnStatus, SetTgFreq, (double), )                                                                \
    X(PURE, ReturnStatus, SetTgSweepParams, (double, double, std::uint32_t, std::uint32_t), )                   \
    X(PURE, ReturnStatus, TgSweepRun, (), )                                                                     \
    X(PURE, ReturnStatus, TgSweepStop, (), )                                                                    \
    /* swept IQ */                                                                                              \
    X(PURE, ReturnStatus, SweptIQSetConfig, (bool, sAutoSteppingInfo*), )                                       \
    X(PURE, ReturnStatus, PrepareHwForSweptIQAcquisition,                                                       \
      (std::unique_ptr<IQMeasurementConfig>&, std::int64_t&, std::int64_t&, bool&, double, double, std::int64_t, \
       std::uint16_t), )                                                                                        \
    X(PURE, ReturnStatus, SweptIQStartAcquisitions, (IQControllerAcquisitionConfig&, int), )                    \
    X(PURE, ReturnStatus, SweptIQGetNumResultsInQueue, (std::uint32_t&), )                                      \
    X(PURE, ReturnStatus, SweptIQCancelAcquisitions, (), )                                                      \
    X(PURE, ReturnStatus, SweptIQGetResult, (int), )                                                            \
    X(PURE, ReturnStatus, SweptIQSetSweepMode, (SweptIQMode), )                                                 \
    X(PURE, ReturnStatus, SweptIQGetSweepMode, (SweptIQMode&), )                                                \
    X(NONE, void, SetSweptIQListAside, (bool), )                                                                \
    X(ZERO, std::int64_t, SwapCaptureRecordLength, (std::int64_t), )                                            \
    /* VNA */                                                                                                   \
    X(PURE, ReturnStatus, SetEnableVnaMode, (bool), )                                                           \
    X(PURE, ReturnStatus, GetEnableVnaMode, (bool*), )                                                          \
    X(PURE, ReturnStatus, SetVnaFrequency, (double, TgBridgePath), )                                            \
    X(PURE, ReturnStatus, AcquireVNAData,                                                                       \
      (std::vector<std::unique_ptr<SweptAcquisitionConfig>>&, std::uint16_t, std::uint16_t, int), )             \
    X(PURE, ReturnStatus, VNAStartAcquisitions, (DSPL::VecReal64&, int, std::uint16_t, VNA_WindowType), )       \
    X(PURE, ReturnStatus, VNACancelAcquisitions, (), )                                                          \
    X(PURE, ReturnStatus, VNAComputeVnaResult, (std::uint16_t&, double&, double&, DSPL::Cplx64&), )             \
    X(PURE, ReturnStatus, VNAGetNumResultsInQueue, (std::uint32_t&), )                                          \
    X(PURE, ReturnStatus, VNAGetMinMaxFreq, (double*, double*), )                                               \
    X(PURE, ReturnStatus, VNAGetFreqResolution, (double*), )                                                    \
    X(PURE, void, SetTGCalDataEnabled, (bool), )                                                                \
    X(PURE, bool, GetTGCalDataEnabled, (), )                                                                    \
    X(PURE, bool, GetPlaybackMode, (), const)                                                                   \
    /* GNSS receiver */                                                                                         \
    X(NS, ReturnStatus, GNSS_GetEnable, (bool*), )                                                              \
    X(NS, ReturnStatus, GNSS_SetEnable, (bool), )                                                               \
    X(NS, ReturnStatus, GNSS_GetAntennaPower, (bool*), )                                                        \
    X(NS, ReturnStatus, GNSS_SetAntennaPower, (bool), )                                                         \
    X(NS, ReturnStatus, GNSS_SendControlMessage, (char*, std::uint32_t), )                                      \
    X(NS, ReturnStatus, GNSS_RetrieveDataMessage, (char*, int, std::uint32_t), )                                \
    X(NS, ReturnStatus, GNSS_ResetIO, (bool), )                                                                 \
    /* cached settings, first LO */                                                                             \
    X(PURE, ReturnStatus, ResetCachedValues, (double, double), )                                                \
    X(PURE, void, SetBypassRefLevelBeforeRun, (bool), )                                                         \
    X(PURE, bool, GetBypassRefLevelBeforeRun, (), const)                                                        \
    X(PURE, VersionTriple, GetCurrentStreamingVersion, (), )                                                    \
    X(NONE, void, SetLO1Freq, (double), const)                                                                  \
    X(NONE, void, SetLO1Freq, (double, double, bool), const)                                                    \
    X(ZERO, double, GetLO1Freq, (), )                                                                           \
    /* a tuning that bypassed the caller's settings leaves them owed to the next start */                      \
    X(NONE, void, MarkTuningDirty, (), )                                                                        \
    /* owned objects */                                                                                         \
    X(PURE, cHW&, getHW, (), )                                                                                  \
    X(PURE, const cHW&, getHW, (), const)                                                                       \
    X(PURE, RFControlBase&, getRF, (), )                                                                        \
    X(PURE, const RFControlBase&, getRF, (), const)                                                             \
    X(PURE, RFControlBase*, getRFPtr, (), )                                                                     \
    X(PURE, const RFControlBase*, getRFPtr, (), const)                                                          \
    X(PURE, CalibrationBase*, getCalibration, (), )                                                             \
    X(PURE, const CalibrationBase*, getCalibration, (), const)                                                  \
    X(PURE, IQConsumer*, getIQConsumer, (), )                                                                   \
    X(PURE, SweptConsumer*, getSweptConsumer, (), )                                                             \
    X(PURE, cUsbDevice&, getUSB, (), )                                                                          \
    X(PURE, cUSBController*, getUSBController, (), )                                                            \
    X(PURE, MeasurementManager*, getMeasurementManager, (), )                                                   \
    X(PURE, DiagnosticsBase&, getDiagnostics, (), )                                                             \
    X(PURE, DataManagerProduct&, getProductDataManager, (), )                                                   \
    X(PURE, AbstractRevisionInfo*, getRevisionInfo, (), )                                                       \
    X(PURE, VNAMeas*, getVNAMeas, (), )                                                                         \
    X(PURE, const VNAMeas*, getConstVNAMeas, (), const)                                                         \
    /* external correction */                                                                                   \
    X(NS, ReturnStatus, EXTCORR_SetExternalGainIndB, (double), )                                                \
    X(NS, ReturnStatus, EXTCORR_SetExternalCorrectionTables,                                                    \
      (ExternalCorrectionTableType*, ExternalCorrectionTableType*, ExternalCorrectionTableType*), )

// The semicolon belongs to the macro because the table puts none between its rows. The result
// argument is ignored here; it is present so that the four body macros can be called in the same
// way.
#define OXV_DM_BASE_BODY_PURE(result) = 0;
// Fits only rows whose result can be made from a status. The table's parameters have no names, so
// this body cannot reach its arguments, which is why a caller's output variables keep the values
// they had before the call.
#define OXV_DM_BASE_BODY_NS(result) { return Status::kNotSupported; }
// The empty braces value-initialize whatever the row returns: const char* gives a null pointer,
// double gives 0.0, std::int64_t gives 0. A row that returns a non-const reference, such as getHW,
// cannot use this kind, because there is no object to bind to.
#define OXV_DM_BASE_BODY_ZERO(result) { return {}; }
// For void rows only. With another result type the function would run off its end without a value,
// which is undefined behaviour if it is called.
#define OXV_DM_BASE_BODY_NONE(result) {}

// The abstract device interface through which the product, measurement, consumer and driver
// code reaches the device object. An object that does not provide an operation with a base
// body answers 9901 "Command is not supported by this instrument." (or the zero result the
// table gives), so a test double or a new product overrides only what it has.
//
// Threads: see cDataManager (DataManager.h) for which thread may call what.
class DataManagerBase {
public:
    // Has to be written out, because declaring the copy constructor, even as deleted, stops the
    // compiler from supplying a default constructor for derived classes to call.
    DataManagerBase() = default;
    // Virtual so that deleting a device through a DataManagerBase pointer runs the derived
    // destructor. Without it such a delete would be undefined behaviour.
    virtual ~DataManagerBase() = default;
    // Deleting the copy also leaves the class without a move constructor, so a device keeps its
    // address for life. The scope classes below depend on that, since they hold a reference to it.
    DataManagerBase(const DataManagerBase&) = delete;
    DataManagerBase& operator=(const DataManagerBase&) = delete;

// Pasting the kind onto the prefix selects one of the four body macros, so an unknown kind fails
// to compile. For example, X(NS, ReturnStatus, MountFlash, (FlashDeviceType, bool), ) becomes a
// virtual MountFlash that returns kNotSupported, and X(PURE, bool, GetPlaybackMode, (), const)
// becomes "virtual bool GetPlaybackMode () const = 0;". The parentheses around the parameters keep
// their commas from splitting the macro's arguments, and the qualifier must come before the body.
#define OXV_DM_DECLARE_BASE(kind, result, name, params, qualifier) \
    virtual result name params qualifier OXV_DM_BASE_BODY_##kind(result)
    // No semicolon follows, since each expansion ends itself. Row order becomes declaration order,
    // so adding or moving a row means rebuilding all code that calls through this interface. Some
    // names are overloaded, such as SetLO1Freq and GetDeviceSerialNumber; a derived class that
    // overrides only one overload hides the others from calls made through the derived type.
    OXV_DATA_MANAGER_OPERATIONS(OXV_DM_DECLARE_BASE)
#undef OXV_DM_DECLARE_BASE
};

// A capture a product makes of its own (a calibration measurement, a self test's record) sets the
// swept-IQ list aside while it lives, so that its run acquires one plain record rather than the
// list's next step (a spectrum trace leaves its plan's list with the device), and puts it back
// after; the next run starts the list's acquisitions afresh. Scopes nest (an alignment's
// captures). On a caller's thread, under the caller lock, without the hardware lock.
class SweptListAside {
public:
    // Each scope sends exactly one true here and one false at its end, so two nested scopes
    // produce true, true, false, false. An override therefore has to count the calls: with a plain
    // flag, the inner scope's end would bring the list back while the outer capture still runs.
    explicit SweptListAside(DataManagerBase& device) : _device(device) { _device.SetSweptIQListAside(true); }
    // Runs on every way out of the scope, early returns and exceptions included, so the calls stay
    // balanced. A destructor is noexcept by default, so an override that throws on false would end
    // the program.
    ~SweptListAside() { _device.SetSweptIQListAside(false); }
    // A copy would send a second false for a single true and upset the device's count.
    SweptListAside(const SweptListAside&) = delete;
    SweptListAside& operator=(const SweptListAside&) = delete;

private:
    // Borrowed, not owned: the device must outlive the scope, because the destructor still calls
    // it.
    DataManagerBase& _device;
};

// A capture a product makes of its own takes records of the length it needs, while the caller's
// record length stays what the caller set (its getter answers it throughout, and the caller's
// next record is as long as the caller asked): Set gives the runs under this scope their own
// length (SwapCaptureRecordLength), and the scope's end puts back what was in force before it.
// On a caller's thread, under the caller lock, without the hardware lock.
class CaptureRecordLength {
public:
    // Only binds the device. Until Set is called the record length is left alone, so a scope can
    // be opened before the needed length is known.
    explicit CaptureRecordLength(DataManagerBase& device) : _device(device) {}
    // Ends the override on normal exit and on exceptions alike. With nested scopes the inner one
    // restores the outer one's length first, and the outer one then restores what came before
    // both.
    ~CaptureRecordLength() {
        // Without the check, a scope that never called Set would push the initial 0 into the
        // device. The returned value is the length being replaced, which nobody needs any more, so
        // it is discarded.
        if (_set) (void)_device.SwapCaptureRecordLength(_before);
    }
    // A copy would restore the saved length a second time, possibly after another capture had set
    // its own.
    CaptureRecordLength(const CaptureRecordLength&) = delete;
    CaptureRecordLength& operator=(const CaptureRecordLength&) = delete;
    // May be called repeatedly within one scope. Say 5000 is in force: Set(1024) gets 5000 back
    // and saves it, Set(2048) gets 1024 back and saves nothing, and the destructor then passes
    // 5000.
    void Set(std::int64_t length) {
        // One call both installs the new length and reports the old one, so no separate getter is
        // needed. The caller-facing getter would not do, as it answers the caller's own length and
        // not the one an enclosing scope has set.
        const std::int64_t before = _device.SwapCaptureRecordLength(length);
        // Only the first call sees the length from before the scope. Later calls get back this
        // scope's own earlier length, and saving that would lose the original.
        if (!_set) _before = before;
        // Set after the swap has returned, so if the swap throws on the first call the destructor
        // does not restore a length that was never read.
        _set = true;
    }

private:
    // The device must outlive this object, whose destructor may still call it.
    DataManagerBase& _device;
    // Has a meaning only once _set is true. Zero is no marker for "nothing saved", because a
    // device with the base body really does return 0 from the swap.
    std::int64_t _before = 0;
    // Goes from false to true at the first Set and never back, so the restore at the scope's end
    // happens at most once.
    bool _set = false;
};

// After a test that tuned or switched the synthesizers behind the device object's back (its
// hardware model's change-only caches no longer say what the chips hold): the caller's tuning is
// owed, and is put back at once with every write going out. On a caller's thread, under the
// caller lock, without the hardware lock.
inline void RetuneCallersSettings(DataManagerBase& device) {
    // Comes first so that the debt is recorded even when a getter below fails and the immediate
    // restore is skipped.
    device.MarkTuningDirty();
    // Initialized because a getter that is not supported leaves its output unwritten.
    double centre = 0.0;
    double level = 0.0;
    // Both values must be read successfully before the reset, or a placeholder 0.0 would be
    // applied as the caller's centre frequency or level. If the first getter fails, the second is
    // not called. The function returns nothing, so its caller learns neither of a skipped reset
    // nor of the status the reset gives.
    if (device.GetCenterFreq(&centre) == Status::kOk && device.GetReferenceLevel(&level) == Status::kOk) {
        (void)device.ResetCachedValues(centre, level);
    }
}

#undef OXV_DM_BASE_BODY_PURE
#undef OXV_DM_BASE_BODY_NS
#undef OXV_DM_BASE_BODY_ZERO
#undef OXV_DM_BASE_BODY_NONE

}  // namespace OXV_API
