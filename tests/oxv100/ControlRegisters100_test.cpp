// The compact series' register map and definitions, field by field.

#include <string>
#include <vector>

#include "interfaces/RegisterMapCheck.h"
#include "oxv100/ControlRegisters100.h"
#include "oxv100/Definitions100.h"

using regmap::Expected;

// The expected map is built in three parts: register numbers by position, single fields by name,
// and the synthesizer's fields as ordered lists. One call then compares the whole of it with the
// compact map.
TEST(ControlRegisters100, EveryFieldOfTheMap) {
    // The list is positional: each number belongs to the name at the same index in
    // RegisterNumberNames(). Adding, removing or moving a name there needs the same change here.
    const std::vector<std::int32_t> numbers = {
        0x8000, 0x4000, 0, 1, 2, 4, 5, 6, 7, 16, 17, 18, 19, 0, 20, 21, 22, 23, 0, 0, 0, 32, 33, 34, 35,
        36, 36, 0, 0, 0, 0, 0, 38, 48, 49, 50, 51, 52, 53, 0, 0, 0, 0, 0, 0, 0, 0, 64, 65, 66,
        67, 0, 71, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 0, 0, 0, 112, 113, 114, 115, 116,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto names = regmap::RegisterNumberNames();
    // This stops the test before the loop could read past the shorter list. It cannot notice two
    // swapped entries, since the sizes would still agree.
    ASSERT_EQ(numbers.size(), names.size());
    Expected e;
    for (std::size_t i = 0; i < names.size(); ++i) e.numbers[names[i]] = numbers[i];
    // Each pair is the lowest bit and the width. TRIGGER_TRANSITION {3, 2} covers bits 3 and 4, a
    // mask of 0x18, and CS_ADC {9, 1} is bit 9, a mask of 0x0200. Equal pairs do not clash when
    // their fields sit in different registers.
    e.fields = {
        {"PROJECT_CODE", {0, 16}}, {"PCB_REVISION", {0, 4}}, {"FW_MAJOR_REV", {8, 8}}, {"FW_MINOR_REV", {0, 8}},
        {"FPGA_SERIAL1", {0, 16}}, {"FPGA_SERIAL2", {0, 16}}, {"FPGA_SERIAL3", {0, 16}}, {"FPGA_SERIAL4", {0, 9}},
        {"RESET", {0, 1}}, {"SPARE_NIBBLE3", {12, 4}}, {"SPARE_NIBBLE2", {8, 4}}, {"SPARE_NIBBLE1", {4, 4}},
        {"SPARE_NIBBLE0", {0, 4}}, {"SUPPLY_5V_ENABLE", {0, 1}}, {"SPARE_BIT1", {1, 1}}, {"SPARE_BIT0", {0, 1}},
        {"EXT_REF_SELECT", {0, 1}}, {"LO2_LOCK_EN", {2, 1}}, {"LO1_LOCK_EN", {1, 1}}, {"REF_CLK_LOCK_EN", {0, 1}},
        {"LO2_LOCKED", {2, 1}}, {"LO1_LOCKED", {1, 1}}, {"REF_CLK_LOCKED", {0, 1}},
        // chip selects: ADC, temperature monitor, voltage monitor, LO2, LO1, RF attenuator, clock
        // generator, DAC; then the LF and IF gain stages
        {"CS_ADC", {9, 1}}, {"CS_TEMP_MONITOR", {8, 1}}, {"CS_VOLT_MONITOR", {7, 1}}, {"CS_LO2", {3, 1}},
        {"CS_LO1_MAX2870", {2, 1}}, {"CS_RF_ATTENUATOR_HMC624", {1, 1}}, {"CS_CGEN", {6, 1}},
        {"CS_DAC_LTC1661", {5, 1}}, {"CS_LF_GAIN", {0, 1}}, {"CS_IF_GAIN", {4, 1}},
        {"SPI_SPARE1", {0, 1}}, {"SPI_SPARE2", {0, 16}}, {"SPI_SPARE3", {0, 16}}, {"SPI_SPARE4", {0, 8}},
        {"SPI_SPARE5", {0, 8}},
        {"ME_AMP_ENABLE", {6, 1}}, {"ME_AMP_SELECT", {5, 1}}, {"PREAMP_ENABLE", {4, 1}}, {"PREAMP_SELECT", {3, 1}},
        {"NRM_SOURCE_SELECT", {2, 1}}, {"NRM_SOURCE_ENABLE", {1, 1}}, {"ATTEN_20DB_ENABLE", {0, 1}},
        {"LF_PATH_POWER_UP", {0, 1}}, {"FREQ_BAND_SELECT", {0, 3}}, {"FIRST_MIXER_ENABLE", {3, 1}},
        {"FIRST_IF_SELECT", {2, 1}}, {"LO1_OUT_ENABLE", {1, 1}}, {"LO1_POWER", {0, 1}}, {"IF_PATH_SELECT", {4, 1}},
        {"IF_POWER_MODE", {3, 1}}, {"IF_PATH_ENABLE", {2, 1}}, {"LO2_ENABLE", {1, 1}},
        {"SECOND_MIXER_ENABLE", {0, 1}}, {"SEL_GPS_1PPS_MODE", {7, 1}}, {"TRIGGER_MODE", {6, 1}},
        {"IF_POWER_COMPUTATION", {5, 1}}, {"TRIGGER_TRANSITION", {3, 2}}, {"TRIGGER_SOURCE", {2, 1}},
        {"PPS_ENABLE", {1, 1}}, {"DATA_INV", {0, 1}}, {"TIME_STAMP_LATCH", {15, 1}}, {"FRAME_ID_LATCH", {14, 1}},
        {"SAMPLE_IF_POWER_LEVEL", {13, 1}}, {"TRIGGER_DELAY_WORD", {0, 16}}, {"MAX2870_ADDRESS", {0, 3}},
    };
    // These lists run from the highest bit down, and their order matters because the entries have
    // no names. None starts below bit 3, since bits 0 to 2 of a MAX2870 word select the register,
    // as MAX2870_ADDRESS {0, 3} shows. In R1 the fields meet without a gap: 3 + 12 = 15, 15 + 12 =
    // 27, 27 + 2 = 29 and 29 + 2 = 31.
    e.fieldLists = {
        {"MAX2870_R0", {{31, 1}, {15, 16}, {3, 16}}},
        {"MAX2870_R1", {{31, 1}, {29, 2}, {27, 2}, {15, 12}, {3, 12}}},
        {"MAX2870_R2", {{31, 1}, {29, 2}, {26, 3}, {25, 1}, {24, 1}, {14, 10}, {13, 1}, {9, 4}, {8, 1}, {7, 1},
                        {6, 1}, {5, 1}, {4, 1}, {3, 1}}},
        {"MAX2870_R3", {{26, 7}, {25, 1}, {24, 1}, {17, 7}, {15, 2}, {3, 12}}},
        {"MAX2870_R4", {{26, 7}, {24, 2}, {23, 1}, {20, 3}, {12, 7}, {10, 2}, {9, 1}, {8, 1}, {6, 2}, {5, 1}, {3, 2}}},
        {"MAX2870_R5", {{25, 7}, {24, 1}, {22, 2}, {19, 3}, {18, 1}, {3, 15}}},
    };
    // Every larger-series field (LF amplifier, HB amplifier, 20 dB select, LF path enable, TG and
    // LO1-clock lock enables, tracking generator, filter switches, PRBS, normalization, LO clock,
    // front end) is left out of the table: it must be empty.
    OXV100_API::cControlRegisters100 map;
    regmap::Check(map, e);
}

TEST(ControlRegisters100, DefinitionsAndModelName) {
    // A default-constructed object already holds the model name and every constant checked here,
    // so no bus or instrument has to be set up first.
    OXV100_API::cDefinitions100 d;
    EXPECT_EQ(d.DeviceNomenclature(), "OXV110");
    EXPECT_EQ(d.PRODUCT_FAMILY, 0);
    EXPECT_EQ(d.MAX_IF_POWER_TRIGGER_LEVEL, 33554431);  // 2^25 - 1
    EXPECT_EQ(d.PRODUCT_CONSTANT0, 70.0);
    EXPECT_EQ(d.PRODUCT_CONSTANT1, 0);
    EXPECT_EQ(d.PRODUCT_CONSTANT2, 1);
    EXPECT_EQ(d.PRODUCT_CONSTANT3, 1);
    EXPECT_EQ(d.PRODUCT_CONSTANT4, 7);
}

// Checks the masks that result from the bit and width pairs, both for a field the compact map has
// and for two that it lacks.
TEST(ControlRegisters100, ChipSelectOfTheADCIsBitNineOnly) {
    OXV100_API::cControlRegisters100 map;
    EXPECT_EQ(map.CS_ADC.Mask(), 0x0200u);
    // A field absent from this series keeps an empty mask, so it selects no bits at all. Code
    // shared with other series can still name it: the RF control test calls SetLFAmpEnable(true)
    // and sees no bus write and a false read-back.
    EXPECT_EQ(map.LF_AMP_ENABLE.Mask(), 0u);
    EXPECT_EQ(map.FRONT_END_LF_AMP_ENABLE.Mask(), 0u);
}
