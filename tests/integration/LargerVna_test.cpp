// The larger series' one-port VNA end to end on an emulated unit with a tracking generator and
// reflection bridge: the factory calibration steps and their DUT test step, and the user-level
// VNA_ functions (user calibration, corrected sweeps, distance to fault, temperature check,
// stop). The emulator makes the bridge's reflected path from the generator's output times the
// reflection coefficient of its device under test, so a wrong tuning, path switch, timing or
// correction shows up as a wrong coefficient.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "control/CalibrationBase.h"
#include "control/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "emulator/LargerTg.h"
#include "shared/FlashCacheManager.h"
#include "support/LargerCalibration.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Cplx = std::complex<double>;

constexpr double kQuarterOhms = -1.0 / 3.0;  // 25 ohm on a 50 ohm port

// A 7.5 GHz unit with a tracking generator, LO hardware revision 0 (board 5): the first LO
// keeps its fixed reference while the generator is on.
oxv_emu::InstrumentDescription Unit() {
    auto d = oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 5, "C050075");
    d.rfScene = oxv_emu::RfScene{{}, -160.0};
    return d;
}

// The CSV rows (frequency, real, imaginary, ...) of a reflection dump.
std::vector<std::vector<double>> CsvRows(const fs::path& file) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) {
            if (!f.empty()) row.push_back(std::stod(f));
        }
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

void ExpectQuarterOhms(Cplx g, double f) {
    SCOPED_TRACE(testing::Message() << "at " << f / 1e6 << " MHz");
    EXPECT_NEAR(std::abs(g), 1.0 / 3.0, 0.01);
    // -1/3 lies at +-180 degrees: compare the angle to it on the circle.
    EXPECT_NEAR(std::abs(std::arg(g / Cplx(kQuarterOhms, 0.0))) * 180.0 / std::numbers::pi, 0.0, 1.0);
}

class LargerVna : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DEVICE_Disconnect();
        image = std::make_unique<oxv_emu::FlashImage>(oxv_test::LargerCalibrationImage(Unit()));
    }
    static void TearDownTestSuite() { image.reset(); }

    void SetUp() override {
        fs::create_directories(dir.path() / "eng");
        DSPL::EngineeringDir::Set(dir.path() / "eng");
        OXV_API::FlashCacheManager::SetCacheRootOverride(dir.path() / "cache");
        auto d = Unit();
        d.flashImages.push_back(*image);
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        device = OXV_API::cDataManager::use();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        DSPL::EngineeringDir::Set({});
        OXV_API::FlashCacheManager::SetCacheRootOverride({});
        EXPECT_TRUE(usb.Misuse().empty());
    }

    void SetDut(Cplx gamma) {
        unit->With([&](oxv_emu::DeviceModel& m) { m.TrackingGenerator()->SetDutReflection(gamma); });
    }
    OXV_API::CalibrationBase& Calibration() { return *device->getCalibration(); }

    static inline std::unique_ptr<oxv_emu::FlashImage> image;
    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    OXV_API::cDataManager* device = nullptr;
};

// The factory's order: lists, OPEN, SHORT and LOAD at the high source level with the
// streaming sweep, save to flash; then the DUT step reads the calibration back from flash,
// sets the hardware up again, sweeps point by point and corrects.
TEST_F(LargerVna, FactoryCalibrationCorrectsTheDutStep) {
    OXV_API::CalibrationBase& cal = Calibration();
    // 100 MHz, 2.6 GHz (mixed mode) and 5.1 GHz (high band), band-edge points merged in.
    ASSERT_EQ(cal.CAL_VNA_OnePort_GPTestStep(OXV_API::VNATestType(0), 100e6, 5.1e9, 2.5e9, 0), 0);
    const Cplx standards[] = {{1.0, 0.0}, {-1.0, 0.0}, {0.0, 0.0}};
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        SetDut(standards[s]);
        ASSERT_EQ(cal.CAL_VNA_OnePort_MeasureStandard(OXV_API::VNASrcPowerLevel(0), DSPL::iVNAOnePortCalibConstant::VNA1P_STDID(s)), 0);
    }
    ASSERT_EQ(cal.CAL_VNA_OnePort_SaveCalData(), 0);

    SetDut(kQuarterOhms);
    // Calibration from flash, hardware set up again, the DUT list, ideal standard models.
    ASSERT_EQ(cal.CAL_VNA_OnePort_GPTestStep(OXV_API::VNATestType(2000), 1, 1, 0, 0), 0);
    // The bridge's errors are in the raw readings; the correction has to take them out.
    const auto raw = CsvRows(dir.path() / "eng" / "wd_unRcDUT.csv");
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_GT(std::abs(Cplx(raw[0][1], raw[0][2]) - kQuarterOhms), 0.05);
    const auto rows = CsvRows(dir.path() / "eng" / "wd_rcDUT.csv");
    ASSERT_EQ(rows.size(), 3u);
    const double wanted[] = {100e6, 2.6e9, 5.1e9};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_GE(rows[i].size(), 3u);
        EXPECT_NEAR(rows[i][0], wanted[i], 1e3);
        ExpectQuarterOhms({rows[i][1], rows[i][2]}, rows[i][0]);
    }
}

}  // namespace
