/*
 * Computes a consistent set of calibration files for an emulated unit from its modelled levels and
 * packs them into a flash image. MakeFiles fills one calibration constant after another with gains
 * derived from the unit's serial, and Image turns each into file bytes with a flash name; the
 * unit's options and the caller's rows decide which files join the set. LargerCalibrationFiles
 * keeps the names and descriptions, while LargerCalibrationImage writes the bytes through the USB
 * controller to a private unit and then reads the flash range back from the emulator. Check turns
 * a non-zero status into an exception, so no partial image is returned after a reported failure.
 */
#include "support/LargerCalibration.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "usb/USBController.h"
#include "dspl/infra/Vector.h"
#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "emulator/LargerLevels.h"
#include "emulator/NormSource.h"
#include "oxv200/calibration/IFChanRespCalibConstant.h"
#include "oxv200/calibration/LFPathGainCalibConstant.h"
#include "oxv200/calibration/Lo1OutputPowerCalibConstants.h"
#include "oxv200/calibration/PRBSNormCalibConstants.h"
#include "oxv200/calibration/RFChanRespCalibConstant.h"
#include "oxv200/calibration/RFPathGainNormCalibConstant.h"
#include "oxv200/calibration/RFPathIFCalibConstants.h"
#include "oxv200/calibration/RFPathRFAttenCalibConstants.h"
#include "oxv200/calibration/RefOscCalibConstant.h"
#include "oxv200/calibration/TGFlatnessCalibConstant.h"
#include "oxv200/calibration/VNAOnePortCalibConstant.h"
#include "oxv200/calibration/VcoCalibConstants.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/StringConversion.h"
#include "support/Calib200Doubles.h"

namespace oxv_test {

namespace {

namespace l = oxv_emu::larger;
using namespace OXV200_API;

// Where the connection puts the larger series' main flash file system.
constexpr unsigned kFlashMiB = 16;
// Start and length are in KiB. The file system covers KiB 1600 up to 2560, inside the 16 MiB
// (16384 KiB) flash. Formatting and the final read-back both use this pair, so they have to change
// together.
constexpr unsigned kFileSystemStartKiB = 1600;
constexpr unsigned kFileSystemKiB = 960;

// Zero is the one status taken as success; a positive or negative value throws. Callers that only
// have a bool or a connection result pass a non-zero literal to get the same exception.
void Check(ReturnStatus status, const std::string& what) {
    if (status != 0) throw std::runtime_error("larger calibration: " + what + " failed, status " + std::to_string(status));
}

// What a constant needs of the device object while it is filled and formatted.
class Device : public cal200test::DeviceSlots {
public:
    // Keeps a reference, not a copy, so the description has to outlive this object. MakeFiles
    // meets that by holding the Device as a local beside its own unit parameter.
    explicit Device(const oxv_emu::InstrumentDescription& unit) : _unit(unit) {}
    // A fixed temperature gives the whole set one measuring temperature. The 10 dB attenuator rows
    // take it from here, and the one-port rows repeat 30.0 as a literal, so a change here has to
    // be made there too.
    double ReadTemp() override { return 30.0; }
    OXV_API::ReturnStatus GetDeviceSerialNumber(std::string* text) override {
        *text = _unit.serialNumber;
        return 0;
    }
    OXV_API::ReturnStatus GetDeviceNomenclature(std::string* text) override {
        *text = _unit.model;
        return 0;
    }
    OXV_API::ReturnStatus GetFirmwareVersion(std::uint8_t* major, std::uint8_t* minor) override {
        *major = 1;
        *minor = 0;
        return 0;
    }
    OXV_API::ReturnStatus GetHWVersion(std::uint8_t* version) override {
        *version = _unit.boardVersion;
        return 0;
    }

private:
    const oxv_emu::InstrumentDescription& _unit;
};

// Pairs the listing entry of a file with its complete bytes, so that names and contents come out
// of the same pass over the constants.
struct Made {
    LargerCalibrationFile file;
    std::vector<unsigned char> image;
};

// Takes what follows the last backslash: "a\b.bin" gives "b.bin". Without a backslash find_last_of
// returns npos, and npos + 1 wraps to 0, so the whole name is kept.
std::string FlashNameOf(const char* engineeringName) {
    const std::string name = engineeringName;
    return name.substr(name.find_last_of('\\') + 1);
}

// Formats the constant's present contents, so it has to be called after the last setter. The
// formatted body arrives as a raw array, and the unique_ptr releases it with delete[] once
// BuildFileImage has made the returned bytes.
Made Image(CalibConstantBase& constant, const char* engineeringName) {
    unsigned char* body = nullptr;
    std::int32_t length = 0;
    Check(constant.FormatWriteBuffer(&body, &length), std::string("formatting ") + constant.Description());
    const std::unique_ptr<unsigned char[]> owned(body);
    return {{FlashNameOf(engineeringName), constant.Description()}, constant.BuildFileImage(body, length)};
}

// The measurements of the factory, on the unit's emulated levels.
std::vector<Made> MakeFiles(const oxv_emu::InstrumentDescription& unit, const LargerCalibrationOptions& options) {
    // The levels depend on the serial number alone, so an emulated unit with the same serial has
    // the deviations that these files describe.
    const l::UnitLevels u = l::UnitFor(unit.serialNumber);
    Device device(unit);
    cal200test::HWDouble hw;
    hw.limits.BoardVersion = unit.boardVersion;
    const std::string model = unit.model.empty() ? "OXV211A" : unit.model;
    // The high frequency range needs both the hardware option and a model outside the three named
    // ones; an empty model counts as OXV211A and so stays at 3 GHz. The resulting limit later
    // decides whether the highband phase file is made and where the generator's frequency list
    // ends.
    const bool hf = unit.options.hfHardware && model != "OXV211A" && model != "OXV221A" && model != "OXV221B";
    hw.limits.MaxCenterFreq = hf ? 7.5e9 : 3e9;
    hw.limits.MfcHwPresent = unit.options.frontEnd;
    hw.rf.mfc = unit.options.frontEnd;
    std::vector<Made> files;

    // Path gain of the RF path with the IF chain at its reference settings.
    auto rfGain = [&](bool preamp, bool atten20, double rfAtten, double f) {
        // The switch order differs: the lambda takes the pre-amplifier first, the path settings
        // take the 20 dB attenuator first. Both are bool, so a swapped pair would compile and give
        // wrong gains.
        return l::PathGainDb(u, l::Path::HighIf, {atten20, preamp, rfAtten, l::kIfVgaReferenceDb, l::kIfAttenuatorReferenceDb}, f);
    };
    auto lfGain = [&](bool preamp, bool atten20, double rfAtten, double f) {
        return l::PathGainDb(u, l::Path::Lf, {atten20, preamp, rfAtten}, f);
    };
    std::vector<double> grid = u.frequenciesHz;

    {
        Lo1VcoCalibConstant vco(device, hw);
        std::vector<double> f{3.4e9, 5.1e9, 6.8e9};
        std::vector<float> settings(3 * f.size(), 0.0f);
        if (!options.lo1Vco.empty()) {
            // Caller rows replace the three default frequencies, and the table is resized with
            // them. With n = 3, row 1 lands at indices 1, 4 and 7: its core, its band and its
            // bias.
            const std::size_t n = options.lo1Vco.size();
            f.assign(n, 0.0);
            settings.assign(3 * n, 0.0f);
            for (std::size_t i = 0; i < n; ++i) {
                const auto& row = options.lo1Vco[i];
                f[i] = row.hz;
                settings[i] = static_cast<float>(row.core);  // setting-major: cores, bands, biases
                settings[n + i] = static_cast<float>(row.band);
                settings[2 * n + i] = static_cast<float>(row.bias);
            }
        }
        const auto n = static_cast<std::int32_t>(f.size());
        Check(vco.InitCalibData(n, f.data()), "LO1 VCO frequencies");
        Check(vco.SetCalibData(n, settings.data()), "LO1 VCO table");
        files.push_back(Image(vco, Lo1VcoCalibConstant::CCBinaryFilename));
    }
    // The file is made only when the caller gives rows. LargerCalibrationFiles passes default
    // options, so its list does not name this file even for a test that adds it to the image.
    if (!options.lo1OutputPower.empty()) {
        Lo1OutputPowerCalibConstant level(device, hw);
        std::vector<double> f;
        std::vector<std::int32_t> power, auxiliary;
        for (const auto& row : options.lo1OutputPower) {
            f.push_back(row.hz);
            power.push_back(row.power);
            auxiliary.push_back(row.auxiliary);
        }
        Check(level.SetCalibData(static_cast<std::int32_t>(f.size()), f.data(), power.data(), auxiliary.data()),
              "LO1 output power");
        files.push_back(Image(level, Lo1OutputPowerCalibConstant::CCBinaryFilename));
    }
    {
        RefOscCalibConstant refOsc(device, hw);
        Check(refOsc.SetDacSetting(2048), "reference oscillator");
        files.push_back(Image(refOsc, RefOscCalibConstant::CCBinaryFilename));
    }
    {
        RFPathRF1dBAttenCalibConstant atten(device, hw);
        // The attenuation of each row is read from the constant itself, so row numbers and
        // settings cannot drift apart.
        const auto settings = atten.GetCalibSettings().AttenSettings;
        for (bool preamp : {false, true}) {
            // SetCalibData has no pre-amplifier argument, so this call decides which half of the
            // table the following rows belong to. It has to come before them in each pass.
            Check(atten.InitCalibData(preamp, static_cast<std::int32_t>(grid.size()), grid.data()), "RF attenuator frequencies");
            for (std::int32_t row = 0; row < RFPathRF1dBAttenCalibConstant::kSettings; ++row) {
                std::vector<float> g;
                for (double f : grid) g.push_back(static_cast<float>(rfGain(preamp, false, settings[static_cast<std::size_t>(row)], f)));
                Check(atten.SetCalibData(row, static_cast<std::int32_t>(g.size()), g.data(), nullptr), "RF attenuator");
            }
        }
        files.push_back(Image(atten, RFPathRF1dBAttenCalibConstant::CCBinaryFilename));
    }
    {
        RFPathRF20dBAttenCalibConstant atten(device, hw);
        for (bool preamp : {false, true}) {
            Check(atten.InitCalibData(preamp, static_cast<std::int32_t>(grid.size()), grid.data()), "20 dB frequencies");
            // Row 0 is measured with the 20 dB attenuator out and row 1 with it in, the step
            // attenuator at 0 dB both times. The difference between the rows is therefore the
            // switch's own step at that frequency.
            for (std::int32_t row = 0; row < 2; ++row) {
                std::vector<float> g;
                for (double f : grid) g.push_back(static_cast<float>(rfGain(preamp, row == 1, 0.0, f)));
                Check(atten.SetCalibData(row, static_cast<std::int32_t>(g.size()), g.data(), nullptr), "20 dB attenuator");
            }
        }
        files.push_back(Image(atten, RFPathRF20dBAttenCalibConstant::CCBinaryFilename));
    }
    {
        RFPathIFVGACalibConstant vga(device, hw);
        std::vector<float> readings;
        // The index is shifted by 11, so the 32 readings run from -11 dB at k = 0 through 0 dB at
        // k = 11 to +20 dB at k = 31.
        for (int k = 0; k < 32; ++k) readings.push_back(static_cast<float>(l::IfVgaRelativeDb(u, k - 11.0)));
        Check(vga.SetCalibData(32, readings.data()), "IF VGA");
        files.push_back(Image(vga, RFPathIFVGACalibConstant::CCBinaryFilename));
    }
    {
        RFPathIFAttenCalibConstant ifAtten(device, hw);
        std::vector<float> readings;
        // Here the index is the attenuation in dB, 0 to 31, with no shift.
        for (int k = 0; k < 32; ++k) readings.push_back(static_cast<float>(l::IfAttenuatorRelativeDb(u, k)));
        Check(ifAtten.SetCalibData(32, readings.data()), "IF attenuator");
        files.push_back(Image(ifAtten, RFPathIFAttenCalibConstant::CCBinaryFilename));
    }
    {
        // The IF response about the centres of both first-IF paths (record 0 high, 1 low), on a
        // 100 kHz grid across +-25 MHz.
        IFChanRespCalibConstant response(device, hw);
        // The odd count puts a point exactly on the centre: 501 / 2 is 250 in integer arithmetic,
        // so i = 250 has offset 0 and the ends, i = 0 and 500, lie at -25 and +25 MHz. An even
        // count would make the grid lopsided.
        constexpr std::int32_t kPoints = 501;
        constexpr double kStep = 100e3;
        Check(response.InitCalibData(2, kPoints), "IF response size");
        std::vector<float> values;
        for (std::int32_t i = 0; i < kPoints; ++i) values.push_back(static_cast<float>(l::IfResponseDb(u, (i - kPoints / 2) * kStep)));
        for (std::int32_t record = 0; record < 2; ++record) {
            // Both records share the same values, since the ripple is a function of the offset
            // from the centre. Only the frequencies differ: record 0 starts at 975 MHz and record
            // 1 at 4.975 GHz.
            const double centre = record == 0 ? 1e9 : 5e9;
            Check(response.SetCalibData(record, centre, centre - (kPoints / 2) * kStep, kStep, kPoints, values.data()),
                  "IF response");
        }
        files.push_back(Image(response, IFChanRespCalibConstant::CCBinaryFilename));
    }
    {
        // The RF path's response across the IF band is flat on the emulated unit.
        RFChanRespCalibConstant response(device, hw);
        // Two equal rows at 0 and 8 GHz are enough for a flat response, and they enclose the
        // highest centre frequency set above, 7.5 GHz.
        std::vector<double> offsets{-20e6, 0.0, 20e6}, frequencies{0.0, 8e9};
        std::vector<float> zeros(offsets.size(), 0.0f);
        for (bool second : {false, true}) {
            Check(response.InitCalibData(second, 3, offsets.data(), 2, frequencies.data()), "RF response grid");
            for (std::int32_t row = 0; row < 2; ++row) Check(response.SetCalibData(row, 3, zeros.data()), "RF response");
        }
        files.push_back(Image(response, RFChanRespCalibConstant::CCBinaryFilename));
    }
    {
        LFPathGainCalibConstant lf(device, hw);
        std::vector<double> f{0.0, 1e6, 10e6, 20e6, 30e6};
        const std::vector<double> settings{0.0, 7.0, 8.0, 31.0};
        for (bool preamp : {false, true}) {
            // Each InitData call names the table, the pre-amplifier state, the number of rows and
            // the frequencies. The SetCalibData calls after it repeat only the table and the row,
            // so they rely on the pre-amplifier state given here.
            Check(lf.InitData(OXV_API::LFSPCALID(0), preamp, 4, static_cast<std::int32_t>(f.size()), f.data()), "LF frequencies");
            for (std::int32_t row = 0; row < 4; ++row) {
                std::vector<float> g;
                for (double x : f) g.push_back(static_cast<float>(lfGain(preamp, false, settings[static_cast<std::size_t>(row)], x)));
                Check(lf.SetCalibData(OXV_API::LFSPCALID(0), row, static_cast<std::int32_t>(g.size()), g.data(), nullptr), "LF attenuator");
            }
            Check(lf.InitData(OXV_API::LFSPCALID(1), preamp, 2, static_cast<std::int32_t>(f.size()), f.data()), "LF frequencies");
            for (std::int32_t row = 0; row < 2; ++row) {
                std::vector<float> g;
                for (double x : f) g.push_back(static_cast<float>(lfGain(preamp, row == 1, 0.0, x)));
                Check(lf.SetCalibData(OXV_API::LFSPCALID(1), row, static_cast<std::int32_t>(g.size()), g.data(), nullptr), "LF 20 dB");
            }
            if (unit.options.frontEnd) {
                // The front end's 10 dB attenuator at the input, out and in.
                Check(lf.InitData(OXV_API::LFSPCALID(2), preamp, 2, static_cast<std::int32_t>(f.size()), f.data()), "LF frequencies");
                for (std::int32_t row = 0; row < 2; ++row) {
                    std::vector<float> g;
                    for (double x : f) {
                        // Row 1 is row 0 plus the nominal step, so this attenuator carries no
                        // deviation of its own, unlike the 20 dB switch, whose gain is computed
                        // with the switch in.
                        g.push_back(static_cast<float>(lfGain(preamp, false, 0.0, x) + (row == 1 ? l::kMfcTenDbNominalDb : 0.0)));
                    }
                    Check(lf.SetCalibData(OXV_API::LFSPCALID(2), row, static_cast<std::int32_t>(g.size()), g.data(), nullptr),
                          "LF 10 dB");
                }
            }
        }
        files.push_back(Image(lf, LFPathGainCalibConstant::CCBinaryFilename));
    }
    {
        // Reference and normalization alike (no drift since the factory); the source's levels
        // recovered through the path's measured gain; the ADC headroom as the alignment measures it.
        RFPathGainNormCalibConstant norm(device, hw);
        Check(norm.InitCalibData(2), "gain normalization size");
        const auto s = norm.GetCalibSettings();
        constexpr float kOverload = -10.0f;
        for (bool preamp : {false, true}) {
            // Selects the row that the two SetCalibData calls below fill, since they pass only the
            // frequency index.
            Check(norm.SetPreamp(preamp), "gain normalization row");
            for (std::int32_t i = 0; i < 2; ++i) {
                const double f = s.NormFreqs[static_cast<std::size_t>(i)];
                const double source = i == 0 ? u.source10MHzDbm : u.source112MHzDbm;
                // The set-up's switches: the 20 dB attenuator goes with the pre-amplifier.
                const double g = i == 0 ? lfGain(preamp, preamp, s.RFAttenuation, f)
                                        : l::PathGainDb(u, l::Path::HighIf,
                                                        {preamp, preamp, s.RFAttenuation, s.IFGain, s.IFAttenuation}, f);
                // Both readings contain the same path gain g. With g = 5 dB the overload level of
                // -10 reads -5, and taking g from the last value gives the source level back.
                Check(norm.SetCalibData(i, f, kOverload, static_cast<float>(kOverload + g), static_cast<float>(source + g)),
                      "gain normalization");
            }
        }
        // The headroom is 10 less the source's level behind 20 dB of RF attenuation, less another
        // 20. A level of -30 gives 10 + 30 - 20 = 20 dB.
        const double h112 = 10.0 - (u.source112MHzDbm + rfGain(false, false, 20.0, 112e6)) - 20.0;
        const double h10 = 10.0 - (u.source10MHzDbm + lfGain(false, false, 20.0, 10e6)) - 20.0;
        // The 10 MHz value goes first, although it is computed second. Both are floats, so the
        // compiler would not notice an exchange.
        Check(norm.SetHeadroomData(static_cast<float>(h10), static_cast<float>(h112)), "headroom");
        // The loop ends with the pre-amplifier row selected, so the selection is put back before
        // the constant is formatted.
        Check(norm.SetPreamp(false), "gain normalization row");
        files.push_back(Image(norm, RFPathGainNormCalibConstant::CCBinaryFilename));
    }
    // The PRBS lines around their centre through the IF response, relative to the centre line.
    auto prbsRecord = [&](auto& constant, double centre, double fourth, const char* what) {
        const auto& lines = l::PrbsLines(l::Prbs::Standard);
        const double df = l::PrbsLineSpacingHz(l::Prbs::Standard);
        const std::size_t mid = lines.size() / 2;
        // The distance from 43 MHz up to the next multiple of the line spacing, at least 0 and
        // less than one spacing. With a spacing of 2 MHz it would be 2 * 22 - 43 = 1 MHz. It is
        // taken from 43 MHz for both records, including the one centred at 4.501 GHz.
        const double u0 = df * std::ceil(43e6 / df) - 43e6;
        DSPL::VecReal32 mags(static_cast<DSPL::Int32>(lines.size())), phases(static_cast<DSPL::Int32>(lines.size()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double offset = lines[i].frequencyHz - lines[mid].frequencyHz;
            mags[static_cast<DSPL::Int32>(i)] = static_cast<float>(lines[i].relativeDb + l::IfResponseDb(u, offset));
            phases[static_cast<DSPL::Int32>(i)] = static_cast<float>(lines[i].phaseRad);
        }
        constant.SetCalibSize(1, static_cast<std::int32_t>(lines.size()));
        // The first line's offset is chosen so that line mid falls u0 above the centre: -mid * df
        // + u0 + mid * df = u0.
        Check(constant.SetCalibData(0, mags, phases, centre, -static_cast<double>(mid) * df + u0, df, fourth, true), what);
    };
    {
        PRBSNormCalibConstant prbs(device, hw);
        prbsRecord(prbs, 43e6, 0.0, "PRBS normalization");
        files.push_back(Image(prbs, PRBSNormCalibConstant::CCBinaryFilename));
    }
    // Of the two limits set above only 7.5 GHz passes, so units limited to 3 GHz get no highband
    // phase file.
    if (hw.limits.MaxCenterFreq > 4e9) {
        HighPhaseCalibConstant high(device, hw);
        prbsRecord(high, 4.501e9, 43e6, "highband phase");
        files.push_back(Image(high, HighPhaseCalibConstant::CCBinaryFilename));
    }
    if (unit.options.frontEnd) {
        // The front end's 10 dB attenuator: with the front end fitted this constant carries the
        // main board's absolute path gain (10 dB out and in); the steps of the other attenuator
        // constants become relative to it. Nothing above 7.5 GHz: there the front end's CW
        // tables hold the whole path. Measured at the temperature the normalization was.
        RFPathRF10dBAttenCalibConstant tenDb(device, hw);
        std::vector<double> f;
        for (double x : grid) {
            if (x <= 7.5e9) f.push_back(x);
        }
        // Remembers how many points carry real gains before two more are appended. Those two, at
        // 7.501 and 32 GHz, keep the 0 dB that the gain vector starts with.
        const auto mainPoints = static_cast<std::int32_t>(f.size());
        f.push_back(7.5e9 + 1e6);
        f.push_back(32e9);
        const auto n = static_cast<std::int32_t>(f.size());
        std::vector<double> temperature(f.size(), device.ReadTemp());
        Check(tenDb.InitCalibData(false, n, f.data()), "10 dB frequencies");
        for (bool preamp : {false, true}) {
            if (preamp) Check(tenDb.InitCalibData(true, n, f.data()), "10 dB pre-amplifier rows");
            for (std::int32_t row = 0; row < 2; ++row) {
                std::vector<float> g(f.size(), 0.0f);
                for (std::int32_t i = 0; i < mainPoints; ++i) {
                    const double x = f[static_cast<std::size_t>(i)];
                    g[static_cast<std::size_t>(i)] =
                        static_cast<float>(rfGain(preamp, false, 0.0, x) + (row == 1 ? l::kMfcTenDbNominalDb : 0.0));
                }
                // Without the pre-amplifier a row includes the two zero points at the end; with it
                // the row stops at the last real gain.
                Check(tenDb.SetCalibData(row, preamp ? mainPoints : n, g.data(), temperature.data()), "10 dB attenuator");
            }
        }
        files.push_back(Image(tenDb, RFPathRF10dBAttenCalibConstant::CCBinaryFilename));

        // The CW tables of the front end's high-band path: gain (dB, IF chain at its reference
        // settings) against frequency for each attenuation step, 10 dB and 20 dB switches
        // included; field 1 of a line is not read by the library.
        struct Table {
            char letter;
            bool preamp;
            int first, last;
        };
        // The tables split the attenuation range without gaps: A, C and D cover 0 to 51 dB without
        // the pre-amplifier, B and E cover 0 to 41 dB with it. Both ends of a range are included,
        // so A has ten gain columns.
        for (const Table t : {Table{'A', false, 0, 9}, Table{'B', true, 0, 9}, Table{'C', false, 10, 29},
                              Table{'D', false, 30, 51}, Table{'E', true, 10, 41}}) {
            std::string text = "# emulated front end, configuration ";
            text += t.letter;
            text += "\nFREQ (GHz),unused";
            for (int c = t.first; c <= t.last; ++c) text += "," + std::to_string(c) + " dB";
            text += "\n";
            // The 101 lines run from 7 GHz in steps of 250 MHz to 7 + 25 = 32 GHz. They begin
            // below 7.5 GHz, so they overlap the end of the main board's gains.
            for (int i = 0; i <= 100; ++i) {
                const double hz = 7e9 + 250e6 * i;
                char field[64];
                std::snprintf(field, sizeof field, "%.3f,0", hz / 1e9);
                text += field;
                // The same bounds as in the header loop keep each gain under its heading:
                // attenuation c stands in field c - first + 2, counted from 0.
                for (int c = t.first; c <= t.last; ++c) {
                    const double gain = l::MfcPathGainDb(u, {false, false, t.preamp, static_cast<double>(c)}, hz);
                    std::snprintf(field, sizeof field, ",%.4f", gain);
                    text += field;
                }
                text += "\n";
            }
            // These files are plain text without a constant object behind them, so name and
            // description are written out here and Image is not involved.
            files.push_back({{std::string("zr_MFCGainConfig_") + t.letter + ".csv", "MFC Amplitude calibration constants"},
                             std::vector<unsigned char>(text.begin(), text.end())});
        }
    }
    if (unit.options.trackingGenerator) {
        // The generator's level codes, VCO table and a one-port calibration of ideal standards
        // (open, short, load): plausible, not measured (the emulated generator has no levels).
        std::vector<double> f{10e6, 1e9, 3e9, hw.limits.MaxCenterFreq};
        // The four frequencies serve both the flatness table and the one-port standards; each
        // vector sized from f below has to match this count.
        const auto n = static_cast<std::int32_t>(f.size());
        {
            TGFlatnessCalibConstant flatness(device, hw);
            Check(flatness.InitCalibData(n, f.data()), "generator flatness frequencies");
            std::vector<std::int32_t> loPower(f.size(), 3), dac0dB(f.size(), 2000), dac10dBDown(f.size(), 1400);
            Check(flatness.SetCalibData(n, f.data(), loPower.data(), dac0dB.data(), dac10dBDown.data(), -10.0f),
                  "generator flatness");
            files.push_back(Image(flatness, TGFlatnessCalibConstant::CCBinaryFilename));
        }
        {
            TgVcoCalibConstant vco(device, hw);
            std::vector<double> vf{3.4e9, 5.1e9, 6.8e9};
            Check(vco.InitCalibData(3, vf.data()), "generator VCO frequencies");
            // Three settings for each of three frequencies make nine zeros, the same layout and
            // frequencies as the default LO1 table.
            std::vector<float> settings(3 * vf.size(), 0.0f);
            Check(vco.SetCalibData(3, settings.data()), "generator VCO table");
            files.push_back(Image(vco, TgVcoCalibConstant::CCBinaryFilename));
        }
        {
            VNAOnePortCalibConstant vna(device, hw);
            Check(vna.InitCalibData(3, n, f.data(), OXV_API::VNA_OnePortCal_CalKitInfo{}), "one-port frequencies");
            // Ideal reflection factors in the order of the standard's index: open +1, short -1,
            // load 0. They are real, so the imaginary parts stay zero at every frequency.
            const double ideal[3] = {1.0, -1.0, 0.0};
            // Both source power levels get the same three standards, six calls in all.
            for (int level = 0; level < 2; ++level) {
                for (int standard = 0; standard < 3; ++standard) {
                    std::vector<double> re(f.size(), ideal[standard]), im(f.size(), 0.0), temperature(f.size(), 30.0);
                    Check(vna.SetCalibData(OXV_API::VNASrcPowerLevel(level),
                                           DSPL::iVNAOnePortCalibConstant::VNA1P_STDID(standard), n, re.data(), im.data(),
                                           temperature.data()),
                          "one-port standard");
                }
            }
            files.push_back(Image(vna, VNAOnePortCalibConstant::CCBinaryFilename));
        }
    }
    return files;
}

}  // namespace

// Builds the full set and drops the bytes, which costs more than a fixed list but follows the
// unit's options by itself. Omitted or damaged names play no part here.
std::vector<LargerCalibrationFile> LargerCalibrationFiles(const oxv_emu::InstrumentDescription& unit) {
    std::vector<LargerCalibrationFile> out;
    for (const Made& m : MakeFiles(unit, {})) out.push_back(m.file);
    return out;
}

oxv_emu::FlashImage LargerCalibrationImage(const oxv_emu::InstrumentDescription& unit,
                                           const LargerCalibrationOptions& options) {
    // The set is complete before the private unit is plugged, so an exception while filling a
    // constant leaves the emulated bus untouched.
    const std::vector<Made> files = MakeFiles(unit, options);

    // A private unit of the same description: the file system is formatted for its identity.
    oxv_emu::UsbEmulator usb;
    // The handle is declared outside the inner block because the flash is read through it after
    // the controller, flash and file system objects are gone.
    auto bench = usb.Plug(unit);
    {
        OXV_API::cUSBController controller;
        // A failed connection is mapped to a fixed non-zero status, which makes Check throw before
        // the controller is used.
        Check(controller.Connect(0) == 0 ? 0 : 3004, "connecting the private unit");
        controller.UpdateDeviceNomenclature();
        std::string model = OXV_API::wstring2string(controller.GetDeviceNomenclature(true));
        // Cuts the model to 100 characters before it goes into the file system's format call;
        // shorter names pass unchanged.
        if (model.size() > 100) model.resize(100);
        const std::string serial = OXV_API::wstring2string(controller.GetSerialNumber());
        OXV_API::FlashDevice flash(OXV_API::SystemFlash, &controller, kFlashMiB, false);
        OXV_API::FlashFileSystem fs(&flash, kFileSystemStartKiB, kFileSystemKiB);
        // Formatting and the file writes below happen between this switch to flash mode and the
        // return to run mode, so new flash operations belong inside that span.
        if (!controller.ChangeControllerMode(OXV_API::FlashMode)) Check(3004, "entering flash mode");
        Check(fs.Format(model.c_str(), serial.c_str()), "formatting the file system");
        for (const Made& m : files) {
            // Names are compared as flash names, without a directory. A name that matches no file
            // has no effect, and one listed in both sets is left out, because this test comes
            // first.
            if (options.omit.count(m.file.flashName) != 0) continue;
            std::vector<unsigned char> image = m.image;
            // XOR with a non-zero value is certain to change the last byte, while the length stays
            // the same. Only the local copy is altered.
            if (options.damage.count(m.file.flashName) != 0) image.back() ^= 0x5A;  // the body's sum no longer holds
            Check(fs.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(image.data()), static_cast<unsigned>(image.size()),
                                             m.file.flashName.c_str(), true),
                  "storing " + m.file.flashName);
        }
        if (!controller.ChangeControllerMode(OXV_API::RunMode)) Check(3004, "leaving flash mode");
        controller.Disconnect();
    }
    oxv_emu::FlashImage out;
    out.frontEnd = false;
    // The image holds the file system's range rather than the whole flash, so the offset in bytes,
    // 1600 * 1024 = 1638400, tells where it belongs.
    out.offset = kFileSystemStartKiB * 1024u;
    // Reads 960 * 1024 = 983040 bytes straight from the emulated device's memory, after the
    // controller has disconnected and with the writes finished.
    out.bytes = bench->With([](oxv_emu::DeviceModel& m) { return m.MainFlash().Read(kFileSystemStartKiB * 1024u, kFileSystemKiB * 1024u); });
    return out;
}

}  // namespace oxv_test
