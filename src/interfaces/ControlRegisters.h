#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "interfaces/RFControlTypes.h"

// The product's FPGA register map and its product constants. One record type serves both
// series: each product's constructor fills the fields its hardware has and leaves the rest 0
// (register 0, width 0), so the generic RF-control code runs unchanged on both.
//
// The field lists are X-macros so that the record, its zero-fill and the tests that check the
// products' values all come from one list. Fields that no operation reads are kept (SPARE...)
// because the products' maps carry them.

// Register numbers, in record order. The first two are the set and clear aliases: a register
// number OR-ed with SET_BITS_FLAG sets the written 1 bits, OR-ed with CLEAR_BITS_FLAG clears
// them.
#define OXV_CONTROL_REGISTER_NUMBERS(X)                                                         \
    X(SET_BITS_FLAG) X(CLEAR_BITS_FLAG)                                                         \
    X(PROJECT_CODE_REG) X(PCB_REVISION_REG) X(FW_REVISION_REG)                                  \
    X(FPGA_SERIAL1_REG) X(FPGA_SERIAL2_REG) X(FPGA_SERIAL3_REG) X(FPGA_SERIAL4_REG)             \
    X(RESET_REG) X(SPARE1_REG) X(SUPPLY_5V_REG) X(SPARE2_REG) X(TEST_REG)                       \
    X(EXT_REF_SELECT_REG) X(LOCK_ENABLE_REG) X(LOCK_STATUS_REG) X(SPARE3_REG)                   \
    X(REFERENCE_COUNT_REG) X(CGEN_MODE_REG) X(STICKY_LOCK_REG)                                  \
    X(SPI_COMMAND_REG) X(SPARE4_REG) X(SPI_DATA_LOW_REG) X(SPI_DATA_HIGH_REG)                   \
    X(SPI_SENSOR_READBACK_REG) X(SPI_READBACK_LOW_REG) X(SPI_READBACK_HIGH_REG)                 \
    X(SPARE5_REG) X(SPARE6_REG) X(MFC_PROBE_REG) X(MFC_PROBE2_REG) X(SPARE7_REG)                \
    X(FRONT_END_CONTROL_REG) X(SPARE8_REG) X(LF_PATH_REG) X(FREQ_BAND_SELECT_REG)               \
    X(LO_IF_CONTROL1_REG) X(LO_IF_CONTROL2_REG) X(IF_FILTER_CONTROL_REG) X(TG_CONTROL_REG)      \
    X(FILTER_SWITCH_REG) X(NORM_CONTROL_REG)                                                    \
    X(LO1_VCO_READBACK_LOW_REG) X(LO1_VCO_READBACK_HIGH_REG)                                    \
    X(TG_VCO_READBACK_LOW_REG) X(TG_VCO_READBACK_HIGH_REG)                                      \
    X(TRIGGER_CONTROL_REG) X(LATCH_CONTROL_REG) X(IF_POWER_SAMPLE_REG) X(FRAME_DESCRIPTOR_REG)  \
    X(DIGITAL_PATH_DELAY_REG) X(TRIGGER_DELAY_REG) X(FRAME_ID_LOW_REG) X(FRAME_ID_HIGH_REG)     \
    X(TIME_STAMP1_REG) X(TIME_STAMP2_REG) X(TIME_STAMP3_REG) X(TIME_STAMP4_REG)                 \
    X(TRIGGER_LEVEL_HIGH_LSW_REG) X(TRIGGER_LEVEL_HIGH_MSW_REG)                                 \
    X(TRIGGER_LEVEL_LOW_LSW_REG) X(TRIGGER_LEVEL_LOW_MSW_REG)                                   \
    X(IF_POWER_LEVEL_LSW_REG) X(IF_POWER_LEVEL_MSW_REG)                                         \
    X(GNSS_CONTROL_REG) X(GNSS_TX_REG) X(GNSS_RX_REG) X(DATA_TEST_REG)                          \
    X(SPARE9_REG) X(SPARE10_REG) X(SPARE11_REG) X(SPARE12_REG)                                  \
    X(MFC_BASE_REG) X(MFC_ADDR_FIRST) X(MFC_ADDR_LAST) X(MFC_ID_REG) X(MFC_BOARD_REG)           \
    X(MFC_FPGA_VERSION_REG) X(MFC_SPARE1_REG) X(MFC_SPARE2_REG)                                 \
    X(MFC_SUPPLY_18GHZ_REG) X(MFC_SUPPLY_REG) X(MFC_STATUS_REG) X(MFC_SWITCH_REG)               \
    X(MFC_ATTENUATOR_REG) X(MFC_PRESELECTOR_BAND_REG) X(MFC_PRESELECTOR_FILTER_REG)             \
    X(MFC_LO1_FILTER_REG) X(MFC_LO1_X2_PATH_REG) X(MFC_BAND_INDEX_REG)                          \
    X(SPARE13_REG) X(SPARE14_REG) X(MFC_LO_DAC_REG)                                             \
    X(MFC_SPARE3_REG) X(MFC_SPARE4_REG) X(MFC_SPARE5_REG)

// Bit fields (tRegValue), each used with a register number of the list above.
#define OXV_CONTROL_REGISTER_FIELDS(X)                                                          \
    /* identity and control */                                                                  \
    X(PROJECT_CODE) X(PCB_REVISION) X(HF_HW_PRESENT) X(TG_HW_PRESENT) X(MFC_FITTED)             \
    X(MFC_CAPABLE) X(BOARD_SPARE) X(FW_MAJOR_REV) X(FW_MINOR_REV)                               \
    X(FPGA_SERIAL1) X(FPGA_SERIAL2) X(FPGA_SERIAL3) X(FPGA_SERIAL4) X(RESET)                    \
    X(SPARE_NIBBLE3) X(SPARE_NIBBLE2) X(SPARE_NIBBLE1) X(SPARE_NIBBLE0)                         \
    X(SUPPLY_5V_ENABLE) X(SPARE_BIT1) X(SPARE_BIT0) X(EXT_REF_SELECT)                           \
    /* lock detect */                                                                           \
    X(REF_CLK_LOCK_EN) X(LO1_LOCK_EN) X(LO2_LOCK_EN) X(TG_LOCK_EN) X(LO1_CLOCK_LOCK_EN)         \
    X(REF_CLK_LOCKED) X(LO1_LOCKED) X(LO2_LOCKED) X(TG_LOCKED) X(LO1_VCO_LOCKED)                \
    X(LO1_LOCK_LOST) X(LO2_LOCK_LOST) X(TG_LOCK_LOST) X(LO1_CLOCK_LOCKED)                       \
    X(LO1_CLOCK_LOCK_LOST) X(REF_CLK_LOCKED_STICKY)                                             \
    /* supplies and reference counter */                                                        \
    X(POWER_28V_ENABLE) X(OUTPUT_28V_ENABLE) X(REFERENCE_COUNT_ENABLE)                          \
    X(REFERENCE_COUNT_START) X(REFERENCE_COUNT_DONE) X(REFERENCE_COUNT_OVERFLOW)                \
    /* microwave front-end probe */                                                             \
    X(MFC_PRESENCE_SENSE) X(MFC_PROBE_STROBE) X(MFC_PROBE_ENABLE)                               \
    X(MFC_PROBE_SPARE1) X(MFC_PROBE_SPARE2) X(MFC_PROBE_SPARE3)                                 \
    /* SPI chip selects (mask = ones of width << shift) */                                      \
    X(CS_ADC) X(CS_TEMP_MONITOR) X(CS_VOLT_MONITOR) X(CS_LO2) X(CS_LO1_MAX2870)                 \
    X(CS_RF_ATTENUATOR_HMC624) X(CS_CGEN) X(CS_DAC_LTC1661) X(CS_LF_GAIN) X(CS_IF_GAIN)         \
    X(CS_MAIN_DAC) X(CS_RF_ATTENUATOR) X(CS_IF_ATTENUATOR) X(CS_LO1) X(CS_TG_ATTENUATOR)        \
    X(CS_TG_DAC) X(CS_TG_LO) X(CS_LO1_PLL) X(CS_LO1_CLOCK)                                      \
    X(SPI_SPARE1) X(SPI_SPARE2) X(SPI_SPARE3) X(SPI_SPARE4) X(SPI_SPARE5)                       \
    /* front-end control (register 48) */                                                       \
    X(ME_AMP_ENABLE) X(ME_AMP_SELECT) X(PREAMP_ENABLE) X(PREAMP_SELECT) X(NRM_SOURCE_SELECT)    \
    X(NRM_SOURCE_ENABLE) X(ATTEN_20DB_ENABLE) X(ATTEN_20DB_SELECT) X(HB_AMP_ENABLE)             \
    X(FRONT_END_LF_AMP_ENABLE)                                                                  \
    /* LF path */                                                                               \
    X(LF_PATH_POWER_UP) X(LF_PATH_ENABLE) X(LF_AMP_ENABLE)                                      \
    /* band select, mixers, LO and IF control */                                                \
    X(FREQ_BAND_SELECT) X(FIRST_MIXER_ENABLE) X(FIRST_IF_SELECT) X(LO1_OUT_ENABLE) X(LO1_POWER) \
    X(IF_PATH_SELECT) X(IF_POWER_MODE) X(IF_PATH_ENABLE) X(LO2_ENABLE) X(SECOND_MIXER_ENABLE)   \
    X(LO1_SYNTH_ENABLE) X(LOW_IF_ENABLE) X(HIGH_IF_ENABLE) X(DISABLE_REF_TO_LO1)                \
    X(LO_IF_CONTROL1_BIT5)                                                                      \
    X(IF_AMP_ENABLE) X(IF_AMP_LOW_POWER_MODE) X(LO2_HIGH_FREQ_POWER_ENABLE) X(IF_AMP3_ENABLE)   \
    X(LO2_LOW_FREQ_POWER_ENABLE)                                                                \
    /* narrow IF filter and MFC IF switches (register 52) */                                    \
    X(MFC_IFSW2_SELECT_MFC) X(NARROW_IF_OUTPUT_SELECT_WIDE) X(NARROW_IF_INPUT_SELECT_NARROW)    \
    X(LO1_OUT_MFC_PATH_SELECT) X(IF_FILTER_SPARE2) X(IF_FILTER_SPARE0)                          \
    /* tracking generator (register 53) */                                                      \
    X(TG_ENABLE) X(TG_BRIDGE_ENABLE) X(TG_VNA_SELECT) X(TG_BAND_HIGHBAND_SELECT)                \
    X(TG_BRIDGE_ENABLE2) X(TG_MBHB_SOURCE_HIGHBAND_SELECT) X(TG_BRIDGE_SELECT) X(TG_CROSSOVER)  \
    X(NARROW_TG_LOOP_BW_FILTER_ENABLE) X(TG_SPARE5) X(TG_SPARE3)                                \
    /* front-end switches and filters (register 54) */                                          \
    X(INPUT_SWITCH_SELECT) X(BRIDGE_SWITCH_SELECT) X(RF_LOW_PATH_SELECT)                        \
    X(LO1_RF_LOWBAND_SELECT) X(LO1_OUT_FILTERED_PATH_SELECT) X(LO2_RF_HIGHBAND_SELECT)          \
    X(FILTER1_3_IN_SELECT3) X(FILTER1_3_OUT_SELECT1) X(FILTER2_4_IN_SELECT2)                    \
    X(FILTER2_4_OUT_SELECT4) X(FILTER_SELECT2_4) X(FILTER_BAND_SWITCHES) X(IF2_LOW_SELECT)      \
    X(LO1_CLOCK_BYPASS) X(LO1_CLOCK2_DISABLE) X(SWITCH_SPARE2)                                  \
    /* normalization, PRBS and reference outputs (register 55) */                               \
    X(NORM_PRBS_RESET) X(INTERNAL_REFERENCE_OUT) X(NORM_10MHZ_ENABLE) X(NORM_125MHZ_SELECT)     \
    X(LO1_VCO_READBACK_START) X(TG_VCO_READBACK_START) X(PRBS_ENABLE) X(PRBS_HIRES_ENABLE)      \
    X(PRBS_OUTPUT_DISABLE) X(LO1_CLOCK_ENABLE)                                                  \
    X(VCO_READBACK_WORD1) X(VCO_READBACK_WORD2) X(VCO_READBACK_WORD3) X(VCO_READBACK_WORD4)     \
    /* trigger, latches and timing */                                                           \
    X(DATA_INV) X(PPS_ENABLE) X(TRIGGER_SOURCE) X(TRIGGER_TRANSITION) X(IF_POWER_COMPUTATION)   \
    X(TRIGGER_MODE) X(SEL_GPS_1PPS_MODE) X(SAMPLE_IF_POWER_LEVEL) X(FRAME_ID_LATCH)             \
    X(TIME_STAMP_LATCH) X(TRIGGER_DELAY_WORD) X(DIGITAL_PATH_DELAY)                             \
    /* GNSS receiver port and data-path test */                                                 \
    X(GNSS_ENABLE) X(GNSS_ANT_POWER) X(GNSS_RESET_IO) X(GNSS_ALL_NAV_MESSAGES)                  \
    X(GNSS_RX_EMPTY) X(GNSS_TX_FULL) X(GNSS_SPARE3) X(GNSS_SPARE5) X(GNSS_SPARE9)               \
    X(GNSS_SPARE10) X(DATA_TEST)                                                                \
    /* first-LO synthesizer of the compact series: register address field */                    \
    X(MAX2870_ADDRESS)                                                                          \
    /* microwave front end */                                                                   \
    X(MFC_WORD) X(MFC_BOARD_REVISION) X(MFC_18GHZ_MODULE) X(MFC_BOARD_BIT9) X(MFC_FPGA_VERSION) \
    X(MFC_WORD2) X(MFC_SPARE_BIT_A0) X(MFC_SPARE_BIT_A1) X(MFC_SPARE_BIT_A2) X(MFC_SPARE_BIT_A3) \
    X(MFC_SPARE_BIT_B0) X(MFC_SPARE_BIT_B1) X(MFC_SPARE_BIT_B2) X(MFC_PREAMP_ENABLE)            \
    X(MFC_SPARE_BIT_C4) X(MFC_SPARE_BIT_C5) X(MFC_SPARE_BIT_C6) X(MFC_SPARE_BIT_C7)             \
    X(MFC_ME_AMP_ENABLE) X(MFC_LO_AMP_ENABLE)                                                   \
    X(MFC_10DB_PULSE_ON) X(MFC_10DB_PULSE_OFF) X(MFC_10DB_STATE_ON) X(MFC_10DB_STATE_OFF)       \
    X(MFC_10DB_STATE_OFF_18GHZ) X(MFC_HIGH_BAND_SELECT) X(MFC_HIGH_BAND_SELECT_18GHZ)           \
    X(MFC_20DB_SWITCH) X(MFC_PREAMP_SWITCH) X(MFC_20DB_THRU_PREAMP_SWITCH_OUT)                  \
    X(MFC_20DB_THRU_PREAMP_PATH) X(MFC_PATH_SPARE1) X(MFC_PATH_SPARE2) X(MFC_PATH_SPARE3)       \
    X(MFC_20DB_THRU_PREAMP_PATH_18GHZ) X(MFC_RF_ATTENUATOR)                                     \
    X(MFC_PRESELECTOR_FILTER) X(MFC_PRESELECTOR_FILTER_18GHZ)                                   \
    X(MFC_ME_AMP_BAND_18GHZ) X(MFC_ME_AMP_BAND)                                                 \
    X(MFC_LO1_INPUT_FILTER) X(MFC_LO1_X2_FILTER) X(MFC_LO1_X2_SPARE)

// Plain values used by particular operations.
#define OXV_CONTROL_REGISTER_VALUES(X)                                                          \
    X(MFC_SETUP_ENABLE) X(MFC_SETUP_VALUE) X(LO1_LMX2594_WINDOW) X(MFC_IDENTITY)                \
    X(MFC_ME_AMP_ON) X(MFC_ME_AMP_OFF)                                                          \
    X(MFC_SUPPLIES_ON_18GHZ) X(MFC_SUPPLIES_OFF_18GHZ) X(MFC_SUPPLIES_ON) X(MFC_SUPPLIES_OFF)   \
    X(MFC_10DB_CLEAR) X(MFC_10DB_CLEAR_18GHZ)                                                   \
    X(MFC_HIGH_BAND_ON_18GHZ) X(MFC_HIGH_BAND_ON) X(MFC_HIGH_BAND_OFF)                          \
    X(MFC_20DB_SWITCH_ON) X(MFC_20DB_SWITCH_OFF) X(MFC_PREAMP_SWITCH_OFF) X(MFC_PREAMP_SWITCH_ON) \
    X(MFC_LO1_BAND_PATH_WORD) X(MFC_SPARE_VALUE1) X(MFC_SPARE_VALUE2)

// Value lists (name, length), each in the order its operation indexes it.
#define OXV_CONTROL_REGISTER_LISTS(X)                                                           \
    X(MFC_SWITCH_OUT_CODES, 3)          /* path 2, 1, 0 */                                      \
    X(MFC_THRU_PREAMP_PATH_CODES, 3)    /* path 2, 1, 0 (other module) */                       \
    X(MFC_PATH_SPARE_VALUES, 7)                                                                 \
    X(MFC_THRU_PREAMP_PATH_CODES_18GHZ, 3) /* path 2, 1, 0 */                                   \
    X(MFC_PRESELECTOR_BANDS, 5)         /* sub-bands 1-2, 3-4, 5-6, 7-8; the 0 setting bit */   \
    X(MFC_PRESELECTOR_CODES_REV0, 9)    /* filters 1-8, then the 0 setting */                   \
    X(MFC_PRESELECTOR_CODES, 8)         /* filters 1-8 */                                       \
    X(MFC_ME_AMP_BAND_CODES_18GHZ, 3)                                                           \
    X(MFC_ME_AMP_BAND_CODES, 3)                                                                 \
    X(MFC_LO1_INPUT_CODES, 3)                                                                   \
    X(MFC_LO1_X2_CODES, 3)              /* selections 2, 3, 4 */                                \
    X(MFC_LO1_X2_PATH_CODES, 3)         /* 0x282A: selection 1 (revision 0), 2-4, 0 (rev. 0) */

// Bit-field lists (name, length): the compact series' first-LO synthesizer registers R0-R5.
#define OXV_CONTROL_REGISTER_FIELD_LISTS(X) \
    X(MAX2870_R0, 3) X(MAX2870_R1, 5) X(MAX2870_R2, 14) X(MAX2870_R3, 6) X(MAX2870_R4, 11) X(MAX2870_R5, 6)

namespace OXV_API {

// The product's FPGA register map: filled completely by the product's constructor and never
// changed afterwards (read by any thread without a lock).
class cControlRegisters {
public:
    cControlRegisters() = default;
    virtual ~cControlRegisters() = default;
    cControlRegisters(const cControlRegisters&) = delete;
    cControlRegisters& operator=(const cControlRegisters&) = delete;

#define OXV_DECLARE_NUMBER(name) std::int32_t name = 0;
#define OXV_DECLARE_FIELD(name) tRegValue name{};
#define OXV_DECLARE_LIST(name, n) std::array<std::int32_t, n> name{};
#define OXV_DECLARE_FIELD_LIST(name, n) std::array<tRegValue, n> name{};
    OXV_CONTROL_REGISTER_NUMBERS(OXV_DECLARE_NUMBER)
    OXV_CONTROL_REGISTER_FIELDS(OXV_DECLARE_FIELD)
    OXV_CONTROL_REGISTER_VALUES(OXV_DECLARE_NUMBER)
    OXV_CONTROL_REGISTER_LISTS(OXV_DECLARE_LIST)
    OXV_CONTROL_REGISTER_FIELD_LISTS(OXV_DECLARE_FIELD_LIST)
#undef OXV_DECLARE_NUMBER
#undef OXV_DECLARE_FIELD
#undef OXV_DECLARE_LIST
#undef OXV_DECLARE_FIELD_LIST

    // A register number of the map as an address.
    static constexpr std::uint32_t Address(std::int32_t number) { return static_cast<std::uint32_t>(number); }
};

// The product's constants and model name.
class cDefinitions {
public:
    cDefinitions() = default;
    virtual ~cDefinitions() = default;
    cDefinitions(const cDefinitions&) = delete;
    cDefinitions& operator=(const cDefinitions&) = delete;

    // "Not Set" here; each product names its first model.
    virtual std::string DeviceNomenclature() const { return "Not Set"; }

    double PRODUCT_CONSTANT0 = 0.0;      // no operation reads it
    std::int32_t PRODUCT_CONSTANT1 = 0;  // no operation reads them
    std::int32_t PRODUCT_CONSTANT2 = 0;
    std::int32_t PRODUCT_CONSTANT3 = 0;
    std::int32_t PRODUCT_CONSTANT4 = 0;
    // The largest IF power trigger level: caps SetIFPowerTriggerLevelHigh / Low.
    std::int32_t MAX_IF_POWER_TRIGGER_LEVEL = 0;
    // The product generation (Product_e).
    std::int32_t PRODUCT_FAMILY = 0;
    // The oldest FPGA and controller firmware a connect accepts (major, minor).
    std::int32_t MIN_FPGA_VERSION_MAJOR = 0;
    std::int32_t MIN_FPGA_VERSION_MINOR = 0;
    std::int32_t MIN_FIRMWARE_VERSION_MAJOR = 0;
    std::int32_t MIN_FIRMWARE_VERSION_MINOR = 0;
};

}  // namespace OXV_API
