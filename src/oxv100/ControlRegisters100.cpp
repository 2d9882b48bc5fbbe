/*
 * Gives the inherited register map its values for the compact series. The constructor first
 * assigns register numbers, then the bit fields inside those registers as pairs of lowest bit and
 * width, and last the field layouts of the first-LO synthesizer. Field positions count within
 * their own register, so the same bit numbers come back from group to group.
 */
#include "oxv100/ControlRegisters100.h"

namespace OXV100_API {

// The members belong to the base class, which an initializer list here cannot reach, so they are
// assigned in the body.
cControlRegisters100::cControlRegisters100() {
    // ---- register numbers ----
    SET_BITS_FLAG = 0x8000;
    // Bits 15 and 14 serve as flags. The highest register number is 116, so neither flag collides
    // with a number it is combined with.
    CLEAR_BITS_FLAG = 0x4000;
    PROJECT_CODE_REG = 0;
    PCB_REVISION_REG = 1;
    FW_REVISION_REG = 2;
    FPGA_SERIAL1_REG = 4;
    FPGA_SERIAL2_REG = 5;
    FPGA_SERIAL3_REG = 6;
    FPGA_SERIAL4_REG = 7;
    RESET_REG = 16;
    SPARE1_REG = 17;
    SUPPLY_5V_REG = 18;
    SPARE2_REG = 19;
    EXT_REF_SELECT_REG = 20;
    LOCK_ENABLE_REG = 21;
    LOCK_STATUS_REG = 22;
    SPARE3_REG = 23;
    SPI_COMMAND_REG = 32;
    SPARE4_REG = 33;
    SPI_DATA_LOW_REG = 34;
    SPI_DATA_HIGH_REG = 35;
    // This and the next name stand for the same register, 36, and have to change together.
    SPI_SENSOR_READBACK_REG = 36;
    SPI_READBACK_LOW_REG = 36;
    SPARE7_REG = 38;
    FRONT_END_CONTROL_REG = 48;
    SPARE8_REG = 49;
    LF_PATH_REG = 50;
    FREQ_BAND_SELECT_REG = 51;
    LO_IF_CONTROL1_REG = 52;  // first mixer, first IF, LO1 output and power
    LO_IF_CONTROL2_REG = 53;  // IF path, LO2, second mixer
    TRIGGER_CONTROL_REG = 64;
    LATCH_CONTROL_REG = 65;
    IF_POWER_SAMPLE_REG = 66;
    FRAME_DESCRIPTOR_REG = 67;
    TRIGGER_DELAY_REG = 71;
    FRAME_ID_LOW_REG = 74;
    FRAME_ID_HIGH_REG = 75;
    TIME_STAMP1_REG = 76;
    TIME_STAMP2_REG = 77;
    TIME_STAMP3_REG = 78;
    TIME_STAMP4_REG = 79;
    TRIGGER_LEVEL_HIGH_LSW_REG = 80;
    TRIGGER_LEVEL_HIGH_MSW_REG = 81;
    TRIGGER_LEVEL_LOW_LSW_REG = 82;
    TRIGGER_LEVEL_LOW_MSW_REG = 83;
    IF_POWER_LEVEL_LSW_REG = 84;
    IF_POWER_LEVEL_MSW_REG = 85;
    DATA_TEST_REG = 112;
    SPARE9_REG = 113;
    SPARE10_REG = 114;
    SPARE11_REG = 115;
    SPARE12_REG = 116;

    // ---- bit fields ----
    PROJECT_CODE = {0, 16};
    PCB_REVISION = {0, 4};
    // Major and minor revision share one word: 0x0203 reads as major 2, minor 3.
    FW_MAJOR_REV = {8, 8};
    FW_MINOR_REV = {0, 8};
    FPGA_SERIAL1 = {0, 16};
    FPGA_SERIAL2 = {0, 16};
    FPGA_SERIAL3 = {0, 16};
    // The last piece has 9 bits, so the four pieces together make 3 * 16 + 9 = 57 bits.
    FPGA_SERIAL4 = {0, 9};
    RESET = {0, 1};
    SPARE_NIBBLE3 = {12, 4};
    SPARE_NIBBLE2 = {8, 4};
    SPARE_NIBBLE1 = {4, 4};
    SPARE_NIBBLE0 = {0, 4};
    SUPPLY_5V_ENABLE = {0, 1};
    SPARE_BIT1 = {1, 1};
    SPARE_BIT0 = {0, 1};
    EXT_REF_SELECT = {0, 1};
    // The three lock enables sit at the same bit positions as the three lock status bits below, in
    // a different register.
    LO2_LOCK_EN = {2, 1};
    LO1_LOCK_EN = {1, 1};
    REF_CLK_LOCK_EN = {0, 1};
    LO2_LOCKED = {2, 1};
    LO1_LOCKED = {1, 1};
    REF_CLK_LOCKED = {0, 1};

    // One bit for each chip: the ten selects take bits 0 to 9 without overlap.
    CS_ADC = {9, 1};
    CS_TEMP_MONITOR = {8, 1};
    CS_VOLT_MONITOR = {7, 1};
    CS_LO2 = {3, 1};
    CS_LO1_MAX2870 = {2, 1};
    CS_RF_ATTENUATOR_HMC624 = {1, 1};
    CS_CGEN = {6, 1};
    CS_DAC_LTC1661 = {5, 1};
    CS_LF_GAIN = {0, 1};
    CS_IF_GAIN = {4, 1};
    SPI_SPARE1 = {0, 1};
    SPI_SPARE2 = {0, 16};
    SPI_SPARE3 = {0, 16};
    SPI_SPARE4 = {0, 8};
    SPI_SPARE5 = {0, 8};

    ME_AMP_ENABLE = {6, 1};
    ME_AMP_SELECT = {5, 1};
    PREAMP_ENABLE = {4, 1};
    PREAMP_SELECT = {3, 1};
    NRM_SOURCE_SELECT = {2, 1};
    NRM_SOURCE_ENABLE = {1, 1};
    ATTEN_20DB_ENABLE = {0, 1};
    LF_PATH_POWER_UP = {0, 1};
    FREQ_BAND_SELECT = {0, 3};
    FIRST_MIXER_ENABLE = {3, 1};
    FIRST_IF_SELECT = {2, 1};
    LO1_OUT_ENABLE = {1, 1};
    LO1_POWER = {0, 1};
    // Numbering starts again at bit 0 from here on, since these five fields lie in
    // LO_IF_CONTROL2_REG.
    IF_PATH_SELECT = {4, 1};
    IF_POWER_MODE = {3, 1};
    IF_PATH_ENABLE = {2, 1};
    LO2_ENABLE = {1, 1};
    SECOND_MIXER_ENABLE = {0, 1};

    SEL_GPS_1PPS_MODE = {7, 1};
    TRIGGER_MODE = {6, 1};
    IF_POWER_COMPUTATION = {5, 1};
    // Two bits wide, at bits 3 and 4, which is why the neighbouring fields go from 5 to 2.
    TRIGGER_TRANSITION = {3, 2};
    TRIGGER_SOURCE = {2, 1};
    PPS_ENABLE = {1, 1};
    DATA_INV = {0, 1};
    TIME_STAMP_LATCH = {15, 1};
    FRAME_ID_LATCH = {14, 1};
    SAMPLE_IF_POWER_LEVEL = {13, 1};
    TRIGGER_DELAY_WORD = {0, 16};

    // First-LO synthesizer register fields (the driver assembles R0-R5 from them).
    MAX2870_ADDRESS = {0, 3};
    MAX2870_R0 = {{{31, 1}, {15, 16}, {3, 16}}};
    // Listed from the top bit down: 31, 29-30, 27-28, 15-26 and 3-14. With the three address bits
    // they cover the 32-bit word.
    MAX2870_R1 = {{{31, 1}, {29, 2}, {27, 2}, {15, 12}, {3, 12}}};
    MAX2870_R2 = {{{31, 1}, {29, 2}, {26, 3}, {25, 1}, {24, 1}, {14, 10}, {13, 1}, {9, 4}, {8, 1}, {7, 1},
                   {6, 1}, {5, 1}, {4, 1}, {3, 1}}};
    MAX2870_R3 = {{{26, 7}, {25, 1}, {24, 1}, {17, 7}, {15, 2}, {3, 12}}};
    MAX2870_R4 = {{{26, 7}, {24, 2}, {23, 1}, {20, 3}, {12, 7}, {10, 2}, {9, 1}, {8, 1}, {6, 2}, {5, 1}, {3, 2}}};
    MAX2870_R5 = {{{25, 7}, {24, 1}, {22, 2}, {19, 3}, {18, 1}, {3, 15}}};
}

}  // namespace OXV100_API
