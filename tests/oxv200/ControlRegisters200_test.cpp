// The larger series' register map and definitions, field by field.

#include <string>
#include <vector>

#include "interfaces/RegisterMapCheck.h"
#include "oxv200/ControlRegisters200.h"
#include "oxv200/Definitions200.h"

using regmap::Expected;

// Compares the register map with tables written out here: register numbers, bit fields and lists
// of switch codes. The first test collects these into one Expected value and hands it with a
// freshly built map to regmap::Check, so the literal tables are the reference. The register
// numbers are paired with their names purely by position, which makes the order of that list part
// of the check. The remaining tests look at the product definitions and at the masks that a few
// fields produce, which ties the bit positions of the table to actual values.
TEST(ControlRegisters200, RegisterNumbersInRecordOrder) {
    // Order and repeats carry meaning, since entry i belongs to name i. Several names share a
    // number, such as 10240, and the zeros hold the places of their names. Removing an entry as a
    // duplicate would move all later numbers to the wrong names.
    const std::vector<std::int32_t> numbers = {
        0x8000, 0x4000, 0, 1, 2, 4, 5, 6, 7, 16, 17, 0, 0, 18, 20, 21, 22, 23, 24, 25, 27, 32, 33, 34, 35,
        0, 36, 37, 38, 39, 40, 41, 0, 48, 0, 49, 0, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 64, 65, 66,
        67, 68, 71, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 96, 97, 98, 112, 113, 114, 115, 116,
        10240, 10240, 11520, 10240, 10242, 10244, 10246, 10248, 10250, 10256, 10252, 10272, 10274, 10276,
        10278, 10280, 10282, 10284, 4322, 4323, 10496, 10752, 11008, 11520};
    // The names come from the shared check helper, so the list above has to follow the helper's
    // order and not the numeric order.
    const auto names = regmap::RegisterNumberNames();
    // Both lengths are fixed before the pairing, because the loop below indexes numbers by the
    // size of names and a shorter list would be read past its end.
    ASSERT_EQ(names.size(), 97u);
    ASSERT_EQ(numbers.size(), 97u);
    Expected e;
    // Turns the two parallel lists into entries by name: the first name gets 0x8000, the second
    // 0x4000, the third 0.
    for (std::size_t i = 0; i < names.size(); ++i) e.numbers[names[i]] = numbers[i];
    // Plain values.
    e.numbers.insert({{"MFC_SETUP_ENABLE", 0x8000}, {"MFC_SETUP_VALUE", 0x1280}, {"LO1_LMX2594_WINDOW", 0x3000},
                      {"MFC_IDENTITY", 42278}, {"MFC_ME_AMP_ON", 7}, {"MFC_ME_AMP_OFF", 5},
                      {"MFC_SUPPLIES_ON_18GHZ", 507}, {"MFC_SUPPLIES_ON", 31}, {"MFC_10DB_CLEAR", 15},
                      {"MFC_10DB_CLEAR_18GHZ", 7}, {"MFC_HIGH_BAND_ON_18GHZ", 1}, {"MFC_HIGH_BAND_ON", 2},
                      {"MFC_HIGH_BAND_OFF", 1}, {"MFC_20DB_SWITCH_ON", 1}, {"MFC_20DB_SWITCH_OFF", 2},
                      {"MFC_PREAMP_SWITCH_OFF", 1}, {"MFC_PREAMP_SWITCH_ON", 2}, {"MFC_LO1_BAND_PATH_WORD", 8},
                      {"MFC_SPARE_VALUE1", 1}});
    // Each entry gives the lowest bit and the width. FILTER_BAND_SWITCHES as {8, 5} covers bits 8
    // to 12, the same bits as the five single filter selects listed before it, so overlaps are
    // intended. MFC_20DB_THRU_PREAMP_PATH as {6, 7} likewise spans the three fields at bits 6, 8
    // and 10, which have 2, 2 and 3 bits. Moving one of the small fields means moving the wide one
    // as well. Names ending in 18GHZ have their own positions and need separate entries.
    e.fields = {
        // identity, control, lock detect, supplies
        {"PROJECT_CODE", {0, 16}}, {"PCB_REVISION", {0, 4}}, {"HF_HW_PRESENT", {8, 1}}, {"TG_HW_PRESENT", {9, 1}},
        {"MFC_FITTED", {10, 1}}, {"MFC_CAPABLE", {15, 1}}, {"BOARD_SPARE", {12, 2}}, {"FW_MAJOR_REV", {8, 8}},
        {"FW_MINOR_REV", {0, 8}}, {"FPGA_SERIAL1", {0, 16}}, {"FPGA_SERIAL2", {0, 16}}, {"FPGA_SERIAL3", {0, 16}},
        {"FPGA_SERIAL4", {0, 9}}, {"RESET", {0, 1}}, {"SPARE_NIBBLE1", {4, 4}}, {"SPARE_NIBBLE0", {0, 4}},
        {"SPARE_BIT1", {3, 1}}, {"SPARE_BIT0", {0, 1}}, {"EXT_REF_SELECT", {0, 1}},
        {"REF_CLK_LOCK_EN", {0, 1}}, {"LO1_LOCK_EN", {1, 1}}, {"LO2_LOCK_EN", {2, 1}}, {"TG_LOCK_EN", {3, 1}},
        {"LO1_CLOCK_LOCK_EN", {4, 1}}, {"REF_CLK_LOCKED", {0, 1}}, {"LO1_LOCKED", {1, 1}}, {"LO2_LOCKED", {2, 1}},
        {"TG_LOCKED", {3, 1}}, {"LO1_VCO_LOCKED", {4, 1}}, {"LO1_LOCK_LOST", {5, 1}}, {"LO2_LOCK_LOST", {6, 1}},
        {"TG_LOCK_LOST", {7, 1}}, {"LO1_CLOCK_LOCKED", {10, 1}}, {"LO1_CLOCK_LOCK_LOST", {11, 1}},
        {"REF_CLK_LOCKED_STICKY", {0, 1}}, {"POWER_28V_ENABLE", {1, 1}}, {"OUTPUT_28V_ENABLE", {2, 1}},
        {"REFERENCE_COUNT_ENABLE", {4, 1}}, {"REFERENCE_COUNT_START", {5, 1}}, {"REFERENCE_COUNT_DONE", {6, 1}},
        {"REFERENCE_COUNT_OVERFLOW", {7, 1}},
        // front-end probe (register 40)
        {"MFC_PRESENCE_SENSE", {13, 1}}, {"MFC_PROBE_STROBE", {14, 1}}, {"MFC_PROBE_ENABLE", {15, 1}},
        {"MFC_PROBE_SPARE1", {12, 1}}, {"MFC_PROBE_SPARE2", {8, 3}}, {"MFC_PROBE_SPARE3", {0, 8}},
        // chip selects
        {"CS_IF_GAIN", {0, 1}}, {"CS_LF_GAIN", {1, 1}}, {"CS_MAIN_DAC", {2, 1}}, {"CS_RF_ATTENUATOR", {3, 1}},
        {"CS_IF_ATTENUATOR", {4, 1}}, {"CS_CGEN", {5, 1}}, {"CS_LO1", {6, 1}}, {"CS_TG_ATTENUATOR", {8, 1}},
        {"CS_TG_DAC", {9, 1}}, {"CS_TG_LO", {10, 1}}, {"CS_ADC", {11, 1}}, {"CS_LO1_PLL", {12, 1}},
        {"CS_LO2", {13, 1}}, {"CS_LO1_CLOCK", {14, 1}}, {"SPI_SPARE2", {0, 16}}, {"SPI_SPARE3", {0, 16}},
        {"SPI_SPARE4", {0, 16}}, {"SPI_SPARE5", {0, 8}},
        // register 48
        {"NRM_SOURCE_ENABLE", {1, 1}}, {"NRM_SOURCE_SELECT", {2, 1}}, {"PREAMP_SELECT", {3, 1}},
        {"PREAMP_ENABLE", {4, 1}}, {"ME_AMP_ENABLE", {5, 1}}, {"FRONT_END_LF_AMP_ENABLE", {6, 1}},
        {"HB_AMP_ENABLE", {7, 1}}, {"ATTEN_20DB_SELECT", {0, 1}},
        // registers 49 to 52
        {"LF_PATH_ENABLE", {0, 1}}, {"LF_PATH_POWER_UP", {1, 1}}, {"LF_AMP_ENABLE", {2, 1}},
        {"LO1_SYNTH_ENABLE", {0, 1}}, {"LOW_IF_ENABLE", {1, 1}}, {"HIGH_IF_ENABLE", {2, 1}}, {"LO2_ENABLE", {3, 1}},
        {"DISABLE_REF_TO_LO1", {4, 1}}, {"LO_IF_CONTROL1_BIT5", {5, 1, true}}, {"IF_AMP_ENABLE", {0, 1}},
        {"IF_AMP_LOW_POWER_MODE", {1, 1}}, {"LO2_HIGH_FREQ_POWER_ENABLE", {2, 1}}, {"IF_AMP3_ENABLE", {3, 1}},
        {"LO2_LOW_FREQ_POWER_ENABLE", {4, 1}}, {"MFC_IFSW2_SELECT_MFC", {1, 1}},
        {"NARROW_IF_OUTPUT_SELECT_WIDE", {3, 1}}, {"NARROW_IF_INPUT_SELECT_NARROW", {4, 1}},
        {"LO1_OUT_MFC_PATH_SELECT", {5, 1}}, {"IF_FILTER_SPARE2", {2, 1}}, {"IF_FILTER_SPARE0", {0, 1}},
        // register 53
        {"TG_ENABLE", {0, 1}}, {"TG_BRIDGE_ENABLE", {1, 1}}, {"TG_VNA_SELECT", {2, 1}},
        {"TG_BAND_HIGHBAND_SELECT", {4, 1}}, {"TG_BRIDGE_ENABLE2", {6, 1}}, {"TG_MBHB_SOURCE_HIGHBAND_SELECT", {7, 1}},
        {"TG_BRIDGE_SELECT", {8, 2}}, {"TG_CROSSOVER", {10, 1}}, {"NARROW_TG_LOOP_BW_FILTER_ENABLE", {11, 1}},
        {"TG_SPARE5", {5, 1}}, {"TG_SPARE3", {3, 1}},
        // register 54
        {"INPUT_SWITCH_SELECT", {0, 1}}, {"BRIDGE_SWITCH_SELECT", {1, 1}}, {"ME_AMP_SELECT", {3, 1}},
        {"RF_LOW_PATH_SELECT", {4, 1}}, {"LO1_RF_LOWBAND_SELECT", {5, 1}}, {"LO1_OUT_FILTERED_PATH_SELECT", {6, 1}},
        {"LO2_RF_HIGHBAND_SELECT", {7, 1}}, {"FILTER1_3_IN_SELECT3", {8, 1}}, {"FILTER1_3_OUT_SELECT1", {9, 1}},
        {"FILTER2_4_IN_SELECT2", {10, 1}}, {"FILTER2_4_OUT_SELECT4", {11, 1}}, {"FILTER_SELECT2_4", {12, 1}},
        {"FILTER_BAND_SWITCHES", {8, 5}}, {"IF2_LOW_SELECT", {13, 1}}, {"LO1_CLOCK_BYPASS", {14, 1}},
        {"LO1_CLOCK2_DISABLE", {15, 1}}, {"SWITCH_SPARE2", {2, 1}},
        // register 55 and the VCO read-back words
        {"NORM_PRBS_RESET", {0, 1}}, {"INTERNAL_REFERENCE_OUT", {1, 1}}, {"NORM_10MHZ_ENABLE", {2, 1}},
        {"NORM_125MHZ_SELECT", {3, 1}}, {"LO1_VCO_READBACK_START", {4, 1}}, {"TG_VCO_READBACK_START", {5, 1}},
        {"PRBS_ENABLE", {6, 1}}, {"PRBS_HIRES_ENABLE", {7, 1}}, {"PRBS_OUTPUT_DISABLE", {8, 1}},
        {"LO1_CLOCK_ENABLE", {9, 1}}, {"VCO_READBACK_WORD1", {0, 16}}, {"VCO_READBACK_WORD2", {0, 16}},
        {"VCO_READBACK_WORD3", {0, 16}}, {"VCO_READBACK_WORD4", {0, 16}},
        // trigger, latches, delay, GNSS, data test
        {"DATA_INV", {0, 1}}, {"PPS_ENABLE", {1, 1}}, {"TRIGGER_SOURCE", {2, 1}}, {"TRIGGER_TRANSITION", {3, 2}},
        {"IF_POWER_COMPUTATION", {5, 1}}, {"TRIGGER_MODE", {6, 1}}, {"SEL_GPS_1PPS_MODE", {7, 1}},
        {"SAMPLE_IF_POWER_LEVEL", {13, 1}}, {"FRAME_ID_LATCH", {14, 1}}, {"TIME_STAMP_LATCH", {15, 1}},
        {"TRIGGER_DELAY_WORD", {0, 16}}, {"DIGITAL_PATH_DELAY", {0, 8}}, {"GNSS_ENABLE", {0, 1}},
        {"GNSS_ANT_POWER", {1, 1}}, {"GNSS_RESET_IO", {2, 1}}, {"GNSS_ALL_NAV_MESSAGES", {4, 1}},
        {"GNSS_RX_EMPTY", {8, 1}}, {"GNSS_TX_FULL", {11, 1}}, {"GNSS_SPARE3", {3, 1}}, {"GNSS_SPARE5", {5, 1}},
        {"GNSS_SPARE9", {9, 1}}, {"GNSS_SPARE10", {10, 1}}, {"DATA_TEST", {1, 2}},
        // microwave front end
        {"MFC_WORD", {0, 16}}, {"MFC_BOARD_REVISION", {0, 4}}, {"MFC_18GHZ_MODULE", {8, 1}},
        {"MFC_BOARD_BIT9", {9, 1}}, {"MFC_FPGA_VERSION", {0, 16}}, {"MFC_WORD2", {0, 16}},
        {"MFC_SPARE_BIT_A0", {0, 1}}, {"MFC_SPARE_BIT_A1", {1, 1}}, {"MFC_SPARE_BIT_A2", {2, 1}},
        {"MFC_SPARE_BIT_A3", {3, 1}}, {"MFC_SPARE_BIT_B0", {0, 1}}, {"MFC_SPARE_BIT_B1", {1, 1}},
        {"MFC_SPARE_BIT_B2", {2, 1}}, {"MFC_PREAMP_ENABLE", {3, 1}}, {"MFC_SPARE_BIT_C4", {4, 1}},
        {"MFC_SPARE_BIT_C5", {5, 1}}, {"MFC_SPARE_BIT_C6", {6, 1}}, {"MFC_SPARE_BIT_C7", {7, 1}},
        {"MFC_ME_AMP_ENABLE", {5, 3}}, {"MFC_LO_AMP_ENABLE", {8, 1}}, {"MFC_10DB_PULSE_ON", {0, 1, true}},
        {"MFC_10DB_PULSE_OFF", {1, 1, true}}, {"MFC_10DB_STATE_ON", {2, 1}}, {"MFC_10DB_STATE_OFF", {3, 1}},
        {"MFC_10DB_STATE_OFF_18GHZ", {2, 1}}, {"MFC_HIGH_BAND_SELECT", {4, 2}},
        {"MFC_HIGH_BAND_SELECT_18GHZ", {3, 1}}, {"MFC_20DB_SWITCH", {6, 2}}, {"MFC_PREAMP_SWITCH", {8, 2}},
        {"MFC_20DB_THRU_PREAMP_SWITCH_OUT", {10, 3}}, {"MFC_20DB_THRU_PREAMP_PATH", {6, 7}},
        {"MFC_PATH_SPARE1", {8, 3}}, {"MFC_PATH_SPARE2", {11, 2}}, {"MFC_PATH_SPARE3", {13, 2}},
        {"MFC_20DB_THRU_PREAMP_PATH_18GHZ", {8, 7}}, {"MFC_RF_ATTENUATOR", {0, 5}},
        {"MFC_PRESELECTOR_FILTER", {0, 16}}, {"MFC_PRESELECTOR_FILTER_18GHZ", {0, 10}},
        {"MFC_ME_AMP_BAND_18GHZ", {10, 6}}, {"MFC_ME_AMP_BAND", {8, 3}}, {"MFC_LO1_INPUT_FILTER", {0, 6}},
        {"MFC_LO1_X2_FILTER", {6, 9}}, {"MFC_LO1_X2_SPARE", {0, 6}},
    };
    // Codes are relative to the lowest bit of a field, not to the register. The path codes combine
    // three switches: 21 is 1 + (1 x 4) + (1 x 16), 38 is 2 + (1 x 4) + (2 x 16), and 74 is 2 + (2
    // x 4) + (4 x 16), where the last factors are the switch-out codes 1, 2 and 4. The LO1 X2
    // codes 15, 48 and 448 occupy bits 0 to 3, 4 to 5 and 6 to 8, which together fill the 9 bits
    // of MFC_LO1_X2_FILTER.
    e.lists = {
        {"MFC_SWITCH_OUT_CODES", {1, 2, 4}},
        {"MFC_THRU_PREAMP_PATH_CODES", {21, 38, 74}},
        {"MFC_PATH_SPARE_VALUES", {4, 1, 2, 2, 1, 2, 1}},
        {"MFC_THRU_PREAMP_PATH_CODES_18GHZ", {84, 73, 34}},
        {"MFC_PRESELECTOR_BANDS", {3, 12, 48, 192, 32768}},
        {"MFC_PRESELECTOR_CODES_REV0", {3, 12, 96, 384, 1536, 6144, 12288, 49152, 16}},
        {"MFC_PRESELECTOR_CODES", {3, 12, 48, 192, 768, 3072, 12288, 49152}},
        {"MFC_ME_AMP_BAND_CODES_18GHZ", {3, 12, 48}},
        {"MFC_ME_AMP_BAND_CODES", {1, 2, 4}},
        {"MFC_LO1_INPUT_CODES", {3, 12, 48}},
        {"MFC_LO1_X2_CODES", {15, 48, 448}},
        {"MFC_LO1_X2_PATH_CODES", {3, 12, 16}},
    };
    // The compact series' fields (its mixers, IF path, band select, 20 dB enable, 5 V supply and
    // the DS1722, AD7888, HMC624, LTC1661 and MAX2870 fields) are not in the table: they are 0.
    OXV200_API::cControlRegisters200 map;
    // The whole table is compared in one call, so a deliberate change to the map has to be made in
    // the tables above too.
    regmap::Check(map, e);
}

// Checks the values this series sets for itself and, as a contrast, the name that the base class
// gives when nothing replaces it.
TEST(ControlRegisters200, DefinitionsAndModelName) {
    OXV200_API::cDefinitions200 d;
    EXPECT_EQ(d.DeviceNomenclature(), "OXV211A");
    EXPECT_EQ(d.PRODUCT_FAMILY, 1);
    // 0x1FFFFFF is 2^25 - 1 = 33554431, the largest value 25 bits can hold.
    EXPECT_EQ(d.MAX_IF_POWER_TRIGGER_LEVEL, 0x1FFFFFF);
    // The first product constant is the one with a value other than 0; the four that follow are
    // pinned at 0, so filling one of them in shows up here.
    EXPECT_EQ(d.PRODUCT_CONSTANT0, 70.0);
    EXPECT_EQ(d.PRODUCT_CONSTANT1, 0);
    EXPECT_EQ(d.PRODUCT_CONSTANT2, 0);
    EXPECT_EQ(d.PRODUCT_CONSTANT3, 0);
    EXPECT_EQ(d.PRODUCT_CONSTANT4, 0);
    // Built as a plain base object, so its name is the base's own answer and cannot come from the
    // derived class.
    const OXV_API::cDefinitions base;
    EXPECT_EQ(base.DeviceNomenclature(), "Not Set");
}

// Covers the step from position and width to a mask, which is (2^width - 1) shifted up by the
// lowest bit. Single-bit and multi-bit fields are both included.
TEST(ControlRegisters200, ChipSelectMasks) {
    OXV200_API::cControlRegisters200 map;
    // Bit 11 with a width of 1: 1 << 11 = 0x0800.
    EXPECT_EQ(map.CS_ADC.Mask(), 0x0800u);
    EXPECT_EQ(map.CS_LO1_CLOCK.Mask(), 0x4000u);
    // Five bits from bit 8: 31 << 8 = 0x1F00. Taking the width as a last bit number would give a
    // different mask.
    EXPECT_EQ(map.FILTER_BAND_SWITCHES.Mask(), 0x1F00u);
    // Seven bits from bit 6: 127 << 6 = 0x1FC0. The field crosses a byte boundary, so a mask cut
    // to 8 bits would be noticed.
    EXPECT_EQ(map.MFC_20DB_THRU_PREAMP_PATH.Mask(), 0x1FC0u);
}
