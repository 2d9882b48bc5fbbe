// The calibration entry points against a recording calibration object: every pass-through of
// the table reaches its operation once with its arguments in order (arrays handed out come back
// as malloc'ed copies), and the functions with logic of their own follow their rules. The
// recorder stands in for the calibration object of an emulated instrument.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "api/CalibrationPassThrough.h"
#include "api/CalibrationTable.h"
#include "api/DeviceLink.h"
#include "device/DataManager.h"
#include "interfaces/DataManagerProduct.h"
#include "interfaces/HW.h"
#include "device/NeutralProductObjects.h"
#include "emulator/Fixture.h"
#include "support/TempDir.h"
#include "OXV_API.h"

namespace {

using OXV_API::CalibrationBase;
using OXV_API::cDataManager;
using OXV_API::cal::Arg;
using OXV_API::cal::CArg;
// The operations' own types (the C header has opaque records of the same names).
using OXV_API::LFSPCALID;
using OXV_API::NORMSRCCFG;
using OXV_API::TGCALID;
using OXV_API::VcoBandTableEntry;
using OXV_API::VNA_OnePortCal_CalKitInfo;
using OXV_API::VNA_OnePortCal_HwConfig;
using OXV_API::VNASrcPowerLevel;
using OXV_API::VNATestType;

// Runs the C calibration functions against an object that logs each step's name and its arguments
// as text, fills the outputs and answers a status the test can set. Show renders what the
// operation received and Expected renders what the caller passed, so a row passes when the two
// lists of text are equal. The product factory must be installed before connecting, because that
// is how the recorder becomes the device's calibration object. The closing archive test uses the
// same factory with an emulated instrument that has a flash file system.
std::string Addr(const void* p) {
    std::ostringstream s;
    s << "@" << p;
    return s.str();
}
// Going through long double makes 5 and 5.0 print alike, so the C type and the operation's type
// may differ. The stream's default precision keeps six digits, so 4.62e9 becomes 4.62e+09 and
// values that differ only beyond that look equal.
template <class N>
std::string Num(N v) {
    std::ostringstream s;
    s << static_cast<long double>(v);
    return s.str();
}

// How an operation's argument of declared type P is recorded.
template <class P, class V>
std::string Show(V&& v) {
    using D = std::remove_cvref_t<P>;
    // The order of the branches matters. Array outputs are tested first and recorded only by kind,
    // because the caller receives a copy and the address inside the operation proves nothing.
    // Other references are shown by address, so an int& must refer to the very int whose pointer
    // the caller passed.
    if constexpr (std::is_pointer_v<D> && std::is_pointer_v<std::remove_pointer_t<D>>) return "array";
    else if constexpr (std::is_reference_v<P> && std::is_pointer_v<D>) return "array";  // T*&
    else if constexpr (std::is_reference_v<P>) return Addr(&v);
    else if constexpr (std::is_same_v<D, bool>) return v ? "true" : "false";
    else if constexpr (std::is_pointer_v<D>) return Addr(v);
    else if constexpr (std::is_same_v<D, std::string>) return v;
    else if constexpr (std::is_enum_v<D>) return Num(static_cast<long long>(v));
    else return Num(v);
}

// Hands out what an operation would: 3 as the first count output, arrays of 1, 2, 3.
struct Filler {
    // Only the first int output is treated as the count; later ones keep what the caller put
    // there.
    bool counted = false;
    template <class P, class V>
    void Fill(V&& v) {
        using D = std::remove_cvref_t<P>;
        // The match is on the exact declared type, and the pointer is written without a null test,
        // so callers must pass writable memory for each int* parameter.
        if constexpr (std::is_same_v<P, int*>) {
            if (!counted) *v = 3;
            counted = true;
        } else if constexpr (std::is_same_v<P, int&>) {
            if (!counted) v = 3;
            counted = true;
        } else if constexpr (std::is_pointer_v<D> && std::is_pointer_v<std::remove_pointer_t<D>>) {
            using T = std::remove_pointer_t<std::remove_pointer_t<D>>;
            *v = new T[3]{T(1), T(2), T(3)};
        } else if constexpr (std::is_reference_v<P> && std::is_pointer_v<D>) {
            using T = std::remove_pointer_t<D>;
            // Three elements match the count of 3. They come from new[], while C callers release
            // with free(), so the entry point has to copy them and cannot pass the pointer on.
            v = new T[3]{T(1), T(2), T(3)};
        }
    }
};

// Builds a comma-separated list of Show calls, each level adding one to the level below. The empty
// form serves steps without parameters.
#define CAL_S_0()
#define CAL_S_1(t1) Show<t1>(a1)
#define CAL_S_2(t1, t2) CAL_S_1(t1), Show<t2>(a2)
#define CAL_S_3(t1, t2, t3) CAL_S_2(t1, t2), Show<t3>(a3)
#define CAL_S_4(t1, t2, t3, t4) CAL_S_3(t1, t2, t3), Show<t4>(a4)
#define CAL_S_5(t1, t2, t3, t4, t5) CAL_S_4(t1, t2, t3, t4), Show<t5>(a5)
#define CAL_S_6(t1, t2, t3, t4, t5, t6) CAL_S_5(t1, t2, t3, t4, t5), Show<t6>(a6)
#define CAL_S_7(t1, t2, t3, t4, t5, t6, t7) CAL_S_6(t1, t2, t3, t4, t5, t6), Show<t7>(a7)
#define CAL_S_8(t1, t2, t3, t4, t5, t6, t7, t8) CAL_S_7(t1, t2, t3, t4, t5, t6, t7), Show<t8>(a8)
// The same scheme as statements. They run in parameter order, which decides which int output the
// filler takes as the count.
#define CAL_F_0()
#define CAL_F_1(t1) f.Fill<t1>(a1);
#define CAL_F_2(t1, t2) CAL_F_1(t1) f.Fill<t2>(a2);
#define CAL_F_3(t1, t2, t3) CAL_F_2(t1, t2) f.Fill<t3>(a3);
#define CAL_F_4(t1, t2, t3, t4) CAL_F_3(t1, t2, t3) f.Fill<t4>(a4);
#define CAL_F_5(t1, t2, t3, t4, t5) CAL_F_4(t1, t2, t3, t4) f.Fill<t5>(a5);
#define CAL_F_6(t1, t2, t3, t4, t5, t6) CAL_F_5(t1, t2, t3, t4, t5) f.Fill<t6>(a6);
#define CAL_F_7(t1, t2, t3, t4, t5, t6, t7) CAL_F_6(t1, t2, t3, t4, t5, t6) f.Fill<t7>(a7);
#define CAL_F_8(t1, t2, t3, t4, t5, t6, t7, t8) CAL_F_7(t1, t2, t3, t4, t5, t6, t7) f.Fill<t8>(a8);
// Picks the helper by argument count: two types, such as (int, double), give CAL_S_2 and so
// Show<int>(a1), Show<double>(a2). Eight is the limit, and a step with nine parameters would need
// a ninth helper in both families.
#define CAL_SHOW_(...) OXV_CAL_CAT(CAL_S_, OXV_CAL_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define CAL_FILL_(...) OXV_CAL_CAT(CAL_F_, OXV_CAL_NARGS(__VA_ARGS__))(__VA_ARGS__)

struct Call {
    std::string name;
    std::vector<std::string> args;
};

// The operations' own parameter types, named a1, a2, ...
#undef OXV_CAL_PT
// The macro is expanded where the step list is used, so this definition holds for the overrides
// below and gives them exactly the base class's parameter types.
#define OXV_CAL_PT(t) t

// Each generated step is marked override, so a table entry whose signature differs from
// CalibrationBase does not compile.
class RecordingCalibration final : public CalibrationBase {
public:
    using CalibrationBase::CalibrationBase;
    OXV_API::CalibrationBaseConstants* GetCalibConstants() override { return &constants; }
    // These two answer 0 without being recorded, so calls holds nothing but steps from the table.
    ReturnStatus NotifyChannelCorrectionAboutExternalCorrection() override { return 0; }
    ReturnStatus SetChannelCorrectionExternalGain(double) override { return 0; }

// Logs the call, fills the outputs and then answers. The outputs are filled even when the answer
// is a failure, which gives the entry point arrays it must not hand out.
#define RECORD_STEP(name, params)                                  \
    ReturnStatus name(OXV_CAL_PARAMS(params)) override {           \
        calls.push_back({#name, {CAL_SHOW_ params}});              \
        [[maybe_unused]] Filler f;                                 \
        CAL_FILL_ params                                           \
        return answer;                                             \
    }
    OXV_CALIBRATION_STEPS(RECORD_STEP)
#undef RECORD_STEP

    OXV_API::NeutralCalibConstants constants;
    // Grows until it is cleared, so tests that count calls clear it first.
    std::vector<Call> calls;
    // Differs from the 0, -1 and 101 that entry points return by themselves, so seeing 77 shows
    // that the status came from the operation.
    ReturnStatus answer = 77;  // what every step answers
};

#undef OXV_CAL_PT
// Later uses of the parameter list expand to the C-side types.
#define OXV_CAL_PT(t) OXV_API::cal::CArg<t>

// Returns pointers to its own members, so they last as long as this object. The setters report
// success and do nothing.
class MinimalHW : public OXV_API::cHW {
public:
    OXV_API::RFControlBase* GetRFControl() override { return nullptr; }
    OXV_API::FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    OXV_API::SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    OXV_API::ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    OXV_API::HwLimitsStruct* GetHwLimits() override { return &limits; }
    ReturnStatus SetCenterFreq(double, bool, double) override { return 0; }
    ReturnStatus SetReferenceLevel(double) override { return 0; }
    OXV_API::FreqSettingsStruct freq;
    OXV_API::SignalPathSettingsStruct path;
    OXV_API::HwLimitsStruct limits;
};

// Only supplies an address for the calibration constructor's consumer reference; no consumer is
// constructed in it.
alignas(64) unsigned char g_noIQConsumer[64];

// The product kind is ignored, so any emulated model gets the recorder. The calibration keeps
// working with *hw after the move below, since moving a unique_ptr leaves the object where it is.
void RecordingProduct(cDataManager& device, OXV_API::Product_e) {
    auto hw = std::make_unique<MinimalHW>();
    auto calibration = std::make_unique<RecordingCalibration>(device, device.getRF(), *hw, *device.getUSBController(),
                                                              *reinterpret_cast<OXV_API::IQConsumerInterface*>(g_noIQConsumer));
    auto diagnostics = std::make_unique<OXV_API::NeutralDiagnostics>(device, device.getRF());
    device.SetProductObjects(std::move(hw), std::make_unique<OXV_API::DataManagerProduct>(), std::move(calibration),
                             std::move(diagnostics));
}

// Distinct argument values and the scratch memory behind the pointers.
struct Scratch {
    // Blocks are kept until the row is done. If one were freed early, its address could be handed
    // out again and two swapped pointers would look the same.
    std::vector<std::unique_ptr<std::max_align_t[]>> blocks;
    void* Next() {
        blocks.push_back(std::make_unique<std::max_align_t[]>(8));
        // Zeroed so that array outputs start as null, which CheckArray relies on after a failed
        // call.
        std::memset(blocks.back().get(), 0, 8 * sizeof(std::max_align_t));
        return blocks.back().get();
    }
};

// The position is part of each number, so the third argument is 102 and a swapped pair of numbers
// shows up in the comparison.
template <class P>
CArg<P> Make(int i, Scratch& s) {
    using C = CArg<P>;
    if constexpr (std::is_pointer_v<C>) return reinterpret_cast<C>(s.Next());
    else if constexpr (std::is_same_v<P, bool>) return 0x201;  // only the low byte counts: true
    else return static_cast<C>(100 + i);
}

// The counterpart of Show for the caller's side; both must give the same text for a correctly
// forwarded argument. A bool sent as 0x201 is expected to arrive as true, and a reference
// parameter is expected at the address the caller passed.
template <class P>
std::string Expected(CArg<P> c) {
    if constexpr (Arg<P>::kArray) return "array";
    else if constexpr (std::is_pointer_v<CArg<P>>) return Addr(c);
    else if constexpr (std::is_same_v<P, bool>) return "true";
    else return Num(c);
}

// Checks a handed-out array: a malloc'ed copy of 1, 2, 3, released here with free().
template <class P>
void CheckArray(CArg<P> c, const char* row, bool expectCopy) {
    if constexpr (Arg<P>::kArray) {
        auto* copy = *c;
        if (expectCopy) {
            ASSERT_NE(copy, nullptr) << row;
            EXPECT_EQ(copy[0], 1) << row;
            EXPECT_EQ(copy[2], 3) << row;
        } else {
            EXPECT_EQ(copy, nullptr) << row << ": nothing on failure";
        }
        // Also reached with null after a failed call, where free() does nothing.
        std::free(copy);
    }
}

template <class... P>
struct RowCheck {
    template <std::size_t... I>
    static std::tuple<CArg<P>...> MakeAll(Scratch& s, std::index_sequence<I...>) {
        // Braces evaluate their elements from left to right, so scratch blocks are taken in
        // parameter order.
        return {Make<P>(static_cast<int>(I), s)...};
    }
    // Calls one entry point with generated arguments and compares status, step name, number of
    // calls and argument text. The log is cleared just before the call, so earlier rows do not
    // count.
    template <class Fn>
    static void Run(const char* row, const char* op, Fn call, RecordingCalibration& rec) {
        Scratch scratch;
        std::tuple<CArg<P>...> args = MakeAll(scratch, std::index_sequence_for<P...>{});
        rec.calls.clear();
        const ReturnStatus status = std::apply(call, args);
        EXPECT_EQ(status, 77) << row << ": the operation's status passes through";
        // Has to stop the row here, since the next line reads the first entry.
        ASSERT_FALSE(rec.calls.empty()) << row;
        EXPECT_EQ(rec.calls[0].name, op) << row;
        EXPECT_EQ(rec.calls.size(), 1u) << row;
        // The types and the values are expanded together, so each value is rendered by the rule
        // for its own parameter type.
        const std::vector<std::string> expected = std::apply(
            [](auto... c) { return std::vector<std::string>{Expected<P>(c)...}; }, args);
        EXPECT_EQ(rec.calls[0].args, expected) << row;
        // The recorder answers 77: a failed call hands nothing out (and frees what it got).
        std::apply([&](auto... c) { (CheckArray<P>(c, row, false), ...); }, args);
    }
};

class CalibrationEntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the connection, which is when the product objects are made.
        cDataManager::SetProductFactoryForTesting(&RecordingProduct);
        unit = usb.Plug(oxv_emu::Compact());
        // Opened without the hardware set-up, which the stand-in product objects cannot do.
        cDataManager::create();
        ASSERT_EQ(cDataManager::use()->Connect(0, false), 0);
        // The cast gives null if the device got any other calibration object, so the assertion
        // below also proves that the factory was used.
        rec = dynamic_cast<RecordingCalibration*>(cDataManager::use()->getCalibration());
        ASSERT_NE(rec, nullptr);
    }
    // The device goes before the factory is reset. Calibration mode is cleared separately because
    // it survives the device object.
    void TearDown() override {
        DEVICE_Disconnect();
        OXV_API::link::DestroyDevice();
        cDataManager::SetProductFactoryForTesting(nullptr);
        SetCalibMode(false);
    }
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    // Borrowed from the device, which owns it; not to be used once the device is destroyed.
    RecordingCalibration* rec = nullptr;
};

// Left undefined, so a member function of any other shape stops the build. The specialisation
// takes the parameter types out of the signature.
template <class Sig>
struct RowOf;
template <class... P>
struct RowOf<ReturnStatus (CalibrationBase::*)(P...)> {
    using Check = RowCheck<P...>;
};

TEST_F(CalibrationEntryPoints, EveryPassThroughReachesItsOperationOnceWithItsArgumentsInOrder) {
    // Counts the table's rows, so adding or losing one fails the total below until that number is
    // changed as well.
    int rows = 0;
// The types come with their parentheses and complete the member-function pointer type. The generic
// lambda lets one Run call C functions with any number of arguments.
#define CHECK_ROW(cname, operation, types)                                                                    \
    {                                                                                                          \
        using Signature = ReturnStatus(CalibrationBase::*) types;                                              \
        RowOf<Signature>::Check::Run(#cname, #operation, [](auto... c) { return cname(c...); }, *rec);         \
        ++rows;                                                                                                \
    }
    OXV_CALIBRATION_PASS_THROUGHS(CHECK_ROW)
#undef CHECK_ROW
    EXPECT_EQ(rows, 169);
}

// On success the arrays come back as malloc'ed copies of as many elements as the call's count
// says, or as the separate count operation says for the band tables.
TEST_F(CalibrationEntryPoints, ArraysComeBackAsMallocCopiesOfTheReportedCount) {
    // Arrays are handed out only on success, so the recorder's usual 77 would leave the pointers
    // null.
    rec->answer = 0;
    int count = 0;
    float* gains = nullptr;
    double* freqs = nullptr;
    ASSERT_EQ(CalRFSP_GetRFGainData(2, &count, &gains, &freqs), 0);
    EXPECT_EQ(count, 3);
    ASSERT_NE(gains, nullptr);
    ASSERT_NE(freqs, nullptr);
    EXPECT_EQ(gains[2], 3.0f);
    EXPECT_EQ(freqs[0], 1.0);
    std::free(gains);
    std::free(freqs);

    rec->calls.clear();
    double* bands = nullptr;
    ASSERT_EQ(CAL_GP_GetFreqBandTable(&bands), 0);
    // This function has no count argument, so a second operation supplies the 3 that sets the size
    // of the copy.
    ASSERT_EQ(rec->calls.size(), 2u);
    EXPECT_EQ(rec->calls[1].name, "CalGP_GetNumFreqBands");
    ASSERT_NE(bands, nullptr);
    EXPECT_EQ(bands[2], 3.0);
    std::free(bands);

    // The short form drops the extended form's last array.
    int* levels = nullptr;
    double* lo = nullptr;
    ASSERT_EQ(CAL_LO1Level_GetCalData(&count, &lo, &levels), 0);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels[1], 2);
    std::free(levels);
    std::free(lo);
}

TEST_F(CalibrationEntryPoints, FunctionsWithLogicOfTheirOwn) {
    // Bad RF signal-path ids: -1 without a call, and nothing changed (the set-up's bypass flag
    // stays clear).
    cDataManager::use()->SetBypassRefLevelBeforeRun(false);
    rec->calls.clear();
    EXPECT_EQ(CAL_RFSP_SaveData(6), -1);
    EXPECT_EQ(CAL_RFSP_SetHWConfiguration(6, 0), -1);
    EXPECT_FALSE(cDataManager::use()->GetBypassRefLevelBeforeRun());
    EXPECT_EQ(CAL_RFSP_RecallData(-1), -1);
    EXPECT_TRUE(rec->calls.empty());

    // The id pairs choose the attenuator; the odd id passes true.
    struct IdCase {
        int id;
        const char* op;
        const char* odd;
    } cases[] = {{0, "CalRFSP_InitRF1dBAttenuatorData", "false"}, {1, "CalRFSP_InitRF1dBAttenuatorData", "true"},
                 {2, "CalRFSP_InitRF20dBAttenuatorData", "false"}, {3, "CalRFSP_InitRF20dBAttenuatorData", "true"},
                 {4, "CalRFSP_InitRF10dBAttenuatorData", "false"}, {5, "CalRFSP_InitRF10dBAttenuatorData", "true"}};
    double freqs[2] = {1e9, 2e9};
    for (const IdCase& c : cases) {
        rec->calls.clear();
        // The 99 is absent from the recorded arguments: the operation gets only the flag, the
        // count and the frequencies.
        EXPECT_EQ(CAL_RFSP_InitData(c.id, 99, 2, freqs), 77) << c.id;
        ASSERT_EQ(rec->calls.size(), 1u) << c.id;
        EXPECT_EQ(rec->calls[0].name, c.op);
        EXPECT_EQ(rec->calls[0].args, (std::vector<std::string>{c.odd, "2", Addr(freqs)}));
    }
    rec->calls.clear();
    float level = 0;
    EXPECT_EQ(CAL_RFSP_GetSignalLevel(3, 7, &level), 77);
    ASSERT_EQ(rec->calls.size(), 1u);
    EXPECT_EQ(rec->calls[0].name, "CalRFSP_GetSignalLevelForRF20dBAttenuatorCal");

    // The short LO forms forward with the extended form's neutral last argument.
    rec->calls.clear();
    EXPECT_EQ(CAL_LO1Level_SetOutputPower(4.62e9, -2), 77);
    double f = 4.62e9;
    int levels[1] = {-2};
    EXPECT_EQ(CAL_LO1Level_SaveCalData(1, &f, levels), 77);
    int out = 0;
    EXPECT_EQ(CAL_LO1MFCLevel_GetOutputLevel(1e9, &out), 77);
    ASSERT_EQ(rec->calls.size(), 3u);
    EXPECT_EQ(rec->calls[0].name, "CalLO1Level_SetOutputPower");
    EXPECT_EQ(rec->calls[0].args.back(), "0");
    EXPECT_EQ(rec->calls[1].name, "CalLO1Level_SaveCalData");
    // Compared through Addr because the text printed for a null pointer depends on the standard
    // library.
    EXPECT_EQ(rec->calls[1].args.back(), Addr(nullptr));
    EXPECT_EQ(rec->calls[2].name, "CalLO1MFCLevel_GetOutputLevel");
    EXPECT_EQ(rec->calls[2].args[1], Addr(&out));

    rec->calls.clear();
    float power = -10.0f;
    EXPECT_EQ(CalLFSP_AdjustLFGainPower(&power), 77);
    EXPECT_EQ(TestCalibration(5, 6, 1.0, 2.0), 77);
    EXPECT_EQ(CAL_LO1RefFreq_Export(const_cast<char*>("lo.csv")), 77);
    ASSERT_EQ(rec->calls.size(), 3u);
    // The entry point takes only the pointer and puts false in front of it.
    EXPECT_EQ(rec->calls[0].args, (std::vector<std::string>{"false", Addr(&power)}));
    EXPECT_EQ(rec->calls[1].args, (std::vector<std::string>{"5", "6", "1", "2"}));
    EXPECT_EQ(rec->calls[2].args, (std::vector<std::string>{"lo.csv"}));

    // Peak-power flags: the low byte counts.
    EXPECT_TRUE(rec->GetPeakPowerAveraging());
    // 0x100 is non-zero but its low byte is 0, so it clears the flag; 0x301 has low byte 1 and
    // sets the other one. Both return 0 and not 77, as no recorded step is involved.
    EXPECT_EQ(CAL_GP_EnablePeakPowerAveraging(0x100), 0);
    EXPECT_FALSE(rec->GetPeakPowerAveraging());
    EXPECT_EQ(CAL_GP_EnablePeakPowerWideSearch(0x301), 0);
    EXPECT_TRUE(rec->GetPeakPowerWideSearch());

    // Kinds outside 0 to 8, and kinds whose constant the product lacks: 0.0.
    EXPECT_EQ(GetCalGainData(9, 1.0, 1e9), 0.0);
    EXPECT_EQ(GetCalGainData(0, 1.0, 1e9), 0.0);
}

TEST_F(CalibrationEntryPoints, CalibrationModeOutlivesTheDeviceObjectAndReachesTheNextConnection) {
    SetCalibMode(true);
    EXPECT_TRUE(GetCalibMode());
    EXPECT_FALSE(rec->GetCalibrationMode()) << "the connected object keeps its mode";
    ASSERT_EQ(DEVICE_Disconnect(), 0);
    // The recorder is gone from here on, so the test goes back to cDataManager for the calibration
    // object.
    OXV_API::link::DestroyDevice();
    EXPECT_TRUE(GetCalibMode()) << "without a device object";
    // With the recorder's factory removed, DEVICE_Connect can do its normal set-up, which the
    // recorder's product objects could not support.
    cDataManager::SetProductFactoryForTesting(nullptr);
    ASSERT_EQ(DEVICE_Connect(0), 0);
    ASSERT_NE(cDataManager::use()->getCalibration(), nullptr);
    EXPECT_TRUE(cDataManager::use()->getCalibration()->GetCalibrationMode());
}

TEST(CalibrationEntryPointsUnconnected, GatedFunctionsSay101AndUngatedOnesWork) {
    DEVICE_Disconnect();
    // With a connection, id 6 gives -1, so 101 here shows which check runs first.
    EXPECT_EQ(CAL_RFSP_SaveData(6), 101) << "the gate comes before the id";
    EXPECT_EQ(CalRFSP_SaveRFGainData(), 101);
    EXPECT_EQ(SetBypassRefLevelBeforeRun(true), 101);
    // It returns a double and has no status to report, so the missing device also shows as 0.0.
    EXPECT_EQ(GetCalGainData(7, 0.0, 1e9), 0.0);
    SetCalibMode(true);
    EXPECT_TRUE(GetCalibMode());
    SetCalibMode(false);
}

}  // namespace

namespace {

// The calibration archive of a larger-series instrument's file system (formatted blank here).
TEST(CalibrationArchive, PathIsCopiedOnlyWhenItFitsWithItsTerminator) {
    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    cDataManager::SetProductFactoryForTesting(&RecordingProduct);
    auto unit = usb.Plug(oxv_emu::Larger("C777"));
    cDataManager::create();
    cDataManager* device = cDataManager::use();
    ASSERT_EQ(device->Connect(0, false), 0);
    char name[512];
    std::snprintf(name, sizeof name, "%s", dir.path().c_str());
    char path[512] = "untouched";
    // The archive needs a mounted file system, so the same call fails before MountFlash and
    // succeeds after it.
    EXPECT_EQ(CAL_ArchiveFiles(name, path, sizeof path), 3402) << "no file system mounted yet";
    ASSERT_EQ(device->MountFlash(OXV_API::SystemFlash, true), 0);
    {
        ASSERT_EQ(CAL_ArchiveFiles(name, path, sizeof path), 0);
        const std::string archive = path;
        EXPECT_TRUE(std::filesystem::exists(archive)) << archive;
        EXPECT_EQ(std::filesystem::path(archive).parent_path(), dir.path());
        char small[512] = "untouched";
        // A second archive gets the next name, of the same length.
        EXPECT_EQ(CAL_ArchiveFiles(name, small, static_cast<int>(archive.size())), 3211);
        EXPECT_STREQ(small, "untouched");
        EXPECT_EQ(CAL_ArchiveFiles(name, small, static_cast<int>(archive.size()) + 1), 0);
    }
    // This test has no fixture, so it undoes its own set-up, with the device destroyed before the
    // factory is reset.
    DEVICE_Disconnect();
    OXV_API::link::DestroyDevice();
    cDataManager::SetProductFactoryForTesting(nullptr);
}

}  // namespace
