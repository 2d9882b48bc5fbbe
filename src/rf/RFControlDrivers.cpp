// RF control: the chip drivers of the connected product, and the chips' start-up.

#include "rf/RFControl.h"
#include "usb/DataManagerBase.h"
#include "hw/ADCs.h"
#include "hw/Attenuators.h"
#include "hw/CGen.h"
#include "hw/DACs.h"
#include "hw/GPS_SL869v2.h"
#include "hw/LO1_MAX2870.h"
#include "hw/LO_ADF5355.h"
#include "hw/LO_LMX2571.h"
#include "hw/LO_LMX2594.h"
#include "hw/PLL_ADF4155.h"
#include "hw/SecondLO.h"
#include "hw/TempSensors.h"

namespace OXV_API {

namespace {
// Builds, releases and starts the chip drivers of RF control. One of the two build methods fills
// the driver pointers for the compact product or the larger series, and what a product lacks stays
// null. Initialize tests each pointer before using it, so a single start-up sequence serves both.
// Each driver is handed this RF control object. The build methods reset nothing they don't assign,
// so ReleaseDrivers has to run before a build for another product.
constexpr std::uint32_t kMainDacInitialCode = 2048;
// Half of the 18-bit range (0x20000 of 0x40000), the same mid-scale point as 2048 of 4096 for the
// 12-bit main DAC.
constexpr std::uint32_t kMainDacInitialCode18Bit = 0x20000;
constexpr std::uint32_t kTGDacInitialCode = 2000;
constexpr std::uint8_t kLmx2594Board = 9;
}  // namespace

// Afterwards the getters return null, and driver pointers fetched earlier dangle. Resetting an
// empty pointer does nothing, so repeated calls are harmless.
void RFControl::ReleaseDrivers() {
    Guard lock(_mutex);
    _adc.reset();
    _diagAdc1.reset();
    _diagAdc2.reset();
    _diagMfcAdc1.reset();
    _diagMfcAdc2.reset();
    _diagMfcAdc3.reset();
    _tempSensor.reset();
    _tempSensorMfc.reset();
    _dac.reset();
    _tgDac.reset();
    _mfcLoControlDac.reset();
    _cgen.reset();
    _gps.reset();
    _lo1.reset();
    _lo1Clock.reset();
    _pll.reset();
    _lo2.reset();
    _tgLo.reset();
    _ifGain.reset();
    _lfGain.reset();
    _ifAttenuator.reset();
    _rfAttenuator.reset();
    _tgAttenuator.reset();
    _mfcAttenuator.reset();
    _voltSensor.reset();
}

void RFControl::BuildCompactDrivers() {
    _adc = std::make_unique<ADC_LT2261>(this);
    _tempSensor = std::make_unique<TempMon_DS1722>(this);
    _dac = std::make_unique<DAC_LTC1661>(this);
    _cgen = std::make_unique<CGen_ADF4001>(this);
    _lo1 = std::make_unique<LO1_MAX2870>(this);
    _lo2 = std::make_unique<LO2_ADF4360>(this);
    _ifGain = std::make_unique<IFGain_ADL5201>(this);
    _lfGain = std::make_unique<LFGain_AD8370>(this);
    _rfAttenuator = std::make_unique<Attenuator_HMC624>(this);
    _voltSensor = std::make_unique<VoltMon_AD7888>(this);
}

// Needs the register map and the board version in place: the map is dereferenced without a test,
// and the version picks the synthesizers, main DAC and IF attenuator.
void RFControl::BuildLargerDrivers() {
    const cControlRegisters& map = *Map();
    _adc = std::make_unique<ADC_LT2261>(this);
    // The five diagnostic ADCs share one class and differ only in the index: 0 and 1, then 2 to 4
    // for the MFC ones.
    _diagAdc1 = std::make_unique<ADC_ADT7411>(this, 0);
    _diagAdc2 = std::make_unique<ADC_ADT7411>(this, 1);
    _diagMfcAdc1 = std::make_unique<ADC_ADT7411>(this, 2);
    _diagMfcAdc2 = std::make_unique<ADC_ADT7411>(this, 3);
    _diagMfcAdc3 = std::make_unique<ADC_ADT7411>(this, 4);
    _tempSensor = std::make_unique<TempSense_LM95214>(this, 0);
    _tempSensorMfc = std::make_unique<TempSense_LM95214>(this, 1);
    _tgDac = std::make_unique<DAC121S101>(this, map.CS_TG_DAC.Mask(), kTGDacInitialCode);
    _mfcLoControlDac = std::make_unique<DAC_AD5322>(this, cControlRegisters::Address(map.MFC_LO_DAC_REG),
                                                    iDAC::ChannelA, iDAC::ReferenceBuffered, 0);
    _cgen = std::make_unique<CGen_ADF4106>(this);
    _gps = std::make_unique<GPS_SL869v2>(this);
    // The synthesizers follow the board: board 9 has an LMX2594 first LO in an FPGA register
    // window and no separate reference clock or PLL.
    if (_boardVersion == kLmx2594Board) {
        // Takes the address of a register window, where the other first LO below takes a
        // chip-select mask.
        _lo1 = std::make_unique<LO_LMX2594>(
            this, static_cast<unsigned short>(cControlRegisters::Address(map.LO1_LMX2594_WINDOW)));
        _loHwRevision = 2;
        _lo2 = std::make_unique<LO2_HMC704LP4E>(this);
        _dac = std::make_unique<DAC_AD5680>(this, map.CS_MAIN_DAC.Mask(), kMainDacInitialCode18Bit);
    } else {
        // Boards up to 5 give revision 0 and no LO1 clock driver; board 7, for example, gives
        // revision 1 and an LMX2571. Board 9 has already been handled above with revision 2.
        _loHwRevision = _boardVersion > 5 ? 1 : 0;
        if (_boardVersion > 5) {
            _lo1Clock = std::make_unique<LO_LMX2571>(this, static_cast<unsigned short>(map.CS_LO1_CLOCK.Mask()));
        }
        _lo1 = std::make_unique<LO_ADF5355>(this, LO_ADF5355::FirstLO, static_cast<unsigned short>(map.CS_LO1.Mask()));
        _pll = std::make_unique<PLL_ADF4155>(this, static_cast<unsigned short>(map.CS_LO1_PLL.Mask()));
        _lo2 = std::make_unique<LO2_HMC833LP6GE>(this);
        _dac = std::make_unique<DAC121S101>(this, map.CS_MAIN_DAC.Mask(), kMainDacInitialCode);
    }
    _tgLo = std::make_unique<LO_ADF5355>(this, LO_ADF5355::TrackingGeneratorLO,
                                         static_cast<unsigned short>(map.CS_TG_LO.Mask()));
    _ifGain = std::make_unique<IFGain_ADL5201>(this);
    if (_boardVersion > 2) {
        _ifAttenuator = std::make_unique<IFAttenuator_DAT31R5>(this);
    } else {
        _ifAttenuator = std::make_unique<IFAttenuator_HMC759LP3E>(this);
    }
    _rfAttenuator = std::make_unique<Attenuator_PE43704>(this, map.CS_RF_ATTENUATOR.Mask());
    _tgAttenuator = std::make_unique<Attenuator_PE43704>(this, map.CS_TG_ATTENUATOR.Mask());
    _mfcAttenuator = std::make_unique<Attenuator_HMC939A>(this, cControlRegisters::Address(map.MFC_ATTENUATOR_REG));
}

// Asks the device object on each call and caches nothing here.
CalibrationBase* RFControl::CalibrationObject() const {
    // Without a device object (RF control on its own) the drivers use nominal settings.
    return _dataManager != nullptr ? _dataManager->getCalibration() : nullptr;
}

// The lock is held throughout, so other threads' register operations wait until start-up ends,
// including during any settle a driver makes. InitializeProduct runs before the batch is opened.
void RFControl::Initialize() {
    Guard lock(_mutex);
    if (_product) _product->InitializeProduct();
    openTransaction();
    for (iADC* adc : {_diagAdc1.get(), _diagAdc2.get(), _diagMfcAdc1.get(), _diagMfcAdc2.get(), _diagMfcAdc3.get()}) {
        if (adc) adc->Initialize();
    }
    for (iTempSense* sensor : {_tempSensor.get(), _tempSensorMfc.get()}) {
        if (sensor) sensor->Initialize();
    }
    for (iDAC* dac : {_dac.get(), _tgDac.get(), _mfcLoControlDac.get()}) {
        if (dac) dac->Initialize();
    }
    if (_cgen) _cgen->Initialize();
    // Fetched once, so all synthesizers below get the same pointer, possibly null.
    CalibrationBase* calibration = CalibrationObject();
    if (_lo1Clock) {
        // The reference clock is enabled, taken out of bypass and programmed before the first LO
        // and PLL are initialised.
        SetLO1ClockEnable(true);
        SetLO1ClockBypass(false);
        _lo1Clock->Initialize(calibration);
    }
    SetLO1LockEn(true);
    // The order is second LO, first LO, PLL; board 9 and the compact product have no PLL driver,
    // so that entry is skipped.
    for (iLO* lo : {_lo2.get(), _lo1.get(), _pll.get()}) {
        if (lo) lo->Initialize(calibration);
    }
    if (_ifGain) {
        _ifGain->Initialize();
        // On the larger series an equal IF attenuation of 17.0 is set below; the compact product
        // has no IF attenuator driver, so only the gain applies.
        _ifGain->SetGain(17.0);
    }
    if (_lfGain) _lfGain->Initialize();
    if (_ifAttenuator) {
        _ifAttenuator->Initialize();
        _ifAttenuator->SetAttenuation(17.0);
    }
    if (_rfAttenuator) {
        _rfAttenuator->Initialize();
        _rfAttenuator->SetAttenuation(0.0, 0);
    }
    if (_mfcAttenuator) {
        _mfcAttenuator->Initialize();
        _mfcAttenuator->SetAttenuation(0.0);
    }
    if (_tgAttenuator) {
        _tgAttenuator->Initialize();
        _tgAttenuator->SetAttenuation(0.0, 0);
    }
    // Trigger and timing defaults.
    SetDataInv(false);
    Set1PPsEnable(false);
    SetTriggerSource(0);
    SetTriggerTransition(1);
    SetIFPowerComputation(false);
    SetTriggerMode(0);
    // Goes through a change-only cache: if 0 is already the known value, a repeated start-up
    // writes nothing here.
    SetTriggerDelay(0);
    SetSelGps1PpsMode(false);
    // Sends what is still queued. Transactions don't nest, so one this thread had open before the
    // call ends here too.
    closeTransaction();
}

}  // namespace OXV_API
