/*
 * Turns a one-port calibration into a byte record and back, moves that record to and from disk,
 * and keeps the live calibrations in a handle map. Writer and Reader are mirror images: Serialize
 * fixes the field order, and both Deserialize and RecordBound walk the same order, so a change to
 * one must be made in all three. readFile probes the head of a file, lets RecordBound work out how
 * many bytes can matter, then passes them to Deserialize, which commits its result once everything
 * has been checked. The registry shares ownership, so a calibration can outlive its handle.
 */
#include "measurements/vna/VNACalibration.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "base/StatusCodes.h"
#include "dspl/files/WholeFile.h"

namespace OXV_API {

// ---- raw data ----

void CopyMatrix(DSPL::MatReal64& to, const DSPL::MatReal64& from) {
    // An empty source releases the target's storage instead of going through the matrix's own
    // assignment, so a stale matrix never survives a copy from an empty one.
    if (from.GetRows() < 1 || from.GetCols() < 1) {
        to.Dealloc();
    } else {
        to = from;
    }
}

VNA_OnePortCal_RCData& VNA_OnePortCal_RCData::operator=(const VNA_OnePortCal_RCData& other) {
    // Self-assignment must leave early: the members are replaced one after another from the other
    // object.
    if (this == &other) return *this;
    frequencies = other.frequencies;
    CopyMatrix(real, other.real);
    CopyMatrix(imaginary, other.imaginary);
    standardIds = other.standardIds;
    temperature = other.temperature;
    temperatureValid = other.temperatureValid;
    return *this;
}

void VNA_OnePortCal_RCData::Clear() {
    frequencies.Resize(0);
    real.Dealloc();
    imaginary.Dealloc();
    standardIds.clear();
    // The -1.0 is a placeholder and no reading; temperatureValid tells the two apart.
    temperature = -1.0;
    temperatureValid = false;
}

// ---- calibration ----

ReturnStatus cVNACalibration::initialize(VNAUserCalType type, unsigned standards, VnaDevicePort* identity) {
    // The raw data goes first, so points and standards from an earlier run cannot mix with the new
    // type and standard count.
    data.raw.Clear();
    header.creationTime = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // Without an identity source the three texts keep what they held before.
    if (identity != nullptr) identity->GetIdentity(header.softwareVersion, header.nomenclature, header.serialNumber);
    header.calibrationType = type;
    numStandards = standards;
    data.hwConfig = VNA_OnePortCal_HwConfig{};
    data.kit = VNA_OnePortCal_CalKitInfo{};
    return Status::kOk;
}

// Takes the first and last stored points and does not search for extremes, so the range is right
// only for an ascending list. An empty list gives 0 and 0.
void cVNACalibration::GetFrequencyCalRange(double& first, double& last) const {
    const auto& f = data.raw.frequencies;
    first = f.GetSize() > 0 ? f[0] : 0.0;
    last = f.GetSize() > 0 ? f[f.GetSize() - 1] : 0.0;
}

void cVNACalibration::GetCalFrequencies(DSPL::VecReal64& out) const { out = data.raw.frequencies; }

namespace {

class Writer {
public:
    std::vector<std::uint8_t> bytes;
    // The type argument decides the width in the file. Callers spell it out, as in
    // Put<std::int32_t>, so that a change of a member's type cannot silently shift the fields
    // behind it.
    template <typename T>
    void Put(T value) {
        std::uint8_t b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));  // the host is little-endian, as the file
        bytes.insert(bytes.end(), b, b + sizeof(T));
    }
    // The closing NUL is the only mark of the length, so a text must not contain one itself:
    // GetString would stop there and take the rest for the next field.
    void PutString(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    void PutMatrix(const DSPL::MatReal64& m) {
        Put<std::int32_t>(m.GetRows());
        Put<std::int32_t>(m.GetCols());
        for (int r = 0; r < m.GetRows(); ++r) {
            for (int c = 0; c < m.GetCols(); ++c) Put<double>(m[r][c]);
        }
    }
};

// Bounds-checked cursor over bytes it does not own; the buffer must outlive it. The first read
// that does not fit clears ok, and from then on reads return zero or empty values without moving.
// Callers can therefore read a run of fields and test ok once, before they use a value as a size.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : _p(p), _n(n) {}
    bool ok = true;
    std::size_t Left() const { return _n - _pos; }
    template <typename T>
    T Get() {
        T value{};
        if (!ok || Left() < sizeof(T)) {
            ok = false;
            return value;
        }
        std::memcpy(&value, _p + _pos, sizeof(T));
        _pos += sizeof(T);
        return value;
    }
    std::string GetString() {
        if (!ok) return {};
        // The search is limited to the bytes left, so a text without its NUL fails instead of
        // running past the buffer.
        const void* end = std::memchr(_p + _pos, 0, Left());
        if (end == nullptr) {
            ok = false;
            return {};
        }
        const std::size_t len = static_cast<const std::uint8_t*>(end) - (_p + _pos);
        std::string s(reinterpret_cast<const char*>(_p + _pos), len);
        // Steps over the text and its NUL; an empty text still takes one byte.
        _pos += len + 1;
        return s;
    }
    void GetBytes(std::uint8_t* out, std::size_t n) {
        if (!ok || Left() < n) {
            ok = false;
            return;
        }
        std::memcpy(out, _p + _pos, n);
        _pos += n;
    }
    // A count of elements of `size` bytes that must be at least 1 and present in full.
    std::int32_t GetCount(std::size_t size, std::int64_t times = 1) {
        const std::int32_t n = Get<std::int32_t>();
        // Dividing the bytes left keeps the test free of overflow. With 44 bytes left and 8-byte
        // elements, 44 / 8 = 5, so a count of 5 passes and 6 fails.
        if (!ok || n < 1 || static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(times) > Left() / size) {
            ok = false;
            return 0;
        }
        return n;
    }

private:
    const std::uint8_t* _p;
    std::size_t _n;
    std::size_t _pos = 0;
};

bool ReadMatrix(Reader& in, DSPL::MatReal64& m) {
    const std::int32_t rows = in.Get<std::int32_t>();
    const std::int32_t cols = in.Get<std::int32_t>();
    // This must come before Resize, or a few damaged bytes could request a huge allocation. Two
    // positive 32-bit values multiply without overflow in 64 bits, and the division avoids a
    // further multiplication by 8.
    if (!in.ok || rows < 1 || cols < 1 ||
        static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) > in.Left() / sizeof(double)) {
        in.ok = false;
        return false;
    }
    m.Resize(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) m[r][c] = in.Get<double>();
    }
    return in.ok;
}

// Everything up to the frequency count lies in the first kHeadProbeBytes of any record this
// library writes (five texts and about 1.2 kB of numbers).
constexpr std::size_t kHeadProbeBytes = 1u << 20;

// Loops because read may return fewer bytes than asked for. An interrupted call is repeated; end
// of file or another error ends the loop, so callers detect both by comparing the returned count
// with the size they wanted.
std::size_t ReadUpTo(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// The most bytes a record can span, from its head: the frequency count N fixes the
// frequencies, two matrices of at most 3 x N and at most three standard ids. Nullopt when
// the head is not complete in `bytes`.
std::optional<std::uint64_t> RecordBound(const std::uint8_t* bytes, std::size_t size) {
    // The values read here are thrown away; the reads serve to move the cursor to the frequency
    // count, in the order in which Serialize writes.
    Reader in(bytes, size);
    in.Get<std::int64_t>();
    for (int i = 0; i < 3; ++i) in.GetString();
    in.Get<std::int32_t>();
    in.Get<std::int32_t>();
    in.Get<std::uint8_t>();
    in.GetString();
    in.GetString();
    in.Get<std::int32_t>();
    // Seven open values, seven short values and the extra kit value make 15.
    for (int i = 0; i < 15; ++i) in.Get<double>();
    std::uint8_t tail[sizeof(VNA_OnePortCal_CalKitInfo::tail)];
    in.GetBytes(tail, sizeof tail);
    in.Get<double>();
    in.Get<double>();
    in.Get<std::int32_t>();
    in.Get<double>();
    in.Get<double>();
    in.Get<std::uint8_t>();
    const std::int32_t n = in.Get<std::int32_t>();
    if (!in.ok) return std::nullopt;
    // A negative count is treated as 0 here; Deserialize is the one that rejects it.
    const std::uint64_t count = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    // What the cursor has consumed, including the frequency count itself.
    const std::uint64_t head = size - in.Left();
    // For N = 2 this is head + 16 for the frequencies + 2 * (8 + 48) for the matrices with their
    // dimensions + 4 + 12 for the ids, so head + 144. The largest 32-bit count stays far below the
    // 64-bit limit.
    return head + 8 * count + 2 * (8 + 3 * 8 * count) + 4 + 3 * 4;
}

}  // namespace

std::vector<std::uint8_t> cVNACalibration::Serialize() const {
    Writer out;
    out.Put<std::int64_t>(header.creationTime);
    out.PutString(header.softwareVersion);
    out.PutString(header.nomenclature);
    out.PutString(header.serialNumber);
    out.Put<std::int32_t>(header.sourcePowerLevel);
    out.Put<std::int32_t>(header.calibrationType);
    out.Put<std::uint8_t>(header.flag);
    out.PutString(header.user);
    out.PutString(header.notes);
    out.Put<std::int32_t>(header.customFrequencyCount);
    // The open's values 7 to 13 come before the short's 0 to 6; Deserialize uses the same two
    // loops, and swapping them in one place would exchange the two standards.
    for (int i = 7; i < 14; ++i) out.Put<double>(data.kit.Model(i));
    for (int i = 0; i < 7; ++i) out.Put<double>(data.kit.Model(i));
    out.Put<double>(data.kit.extra);
    out.bytes.insert(out.bytes.end(), std::begin(data.kit.tail), std::end(data.kit.tail));
    out.Put<double>(data.raw.temperature);
    out.Put<double>(data.hwConfig.acquisitionParameter);
    out.Put<std::int32_t>(data.hwConfig.ifSamplesPerFreq);
    out.Put<double>(data.hwConfig.referenceLevel);
    out.Put<double>(data.hwConfig.tgOutputLevel);
    out.Put<std::uint8_t>(data.hwConfig.preamp ? 1 : 0);
    out.Put<std::int32_t>(data.raw.frequencies.GetSize());
    for (int i = 0; i < data.raw.frequencies.GetSize(); ++i) out.Put<double>(data.raw.frequencies[i]);
    out.PutMatrix(data.raw.real);
    out.PutMatrix(data.raw.imaginary);
    out.Put<std::int32_t>(static_cast<std::int32_t>(data.raw.standardIds.size()));
    for (VNA1P_STDID id : data.raw.standardIds) out.Put<std::int32_t>(id);
    // A member of a local object is not moved implicitly on return, so the move saves a copy of
    // the whole record.
    return std::move(out.bytes);
}

ReturnStatus cVNACalibration::Deserialize(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr) return Status::kFailed;
    Reader in(bytes, size);
    // Everything is read into locals, which is what leaves the calibration untouched on each
    // failing return below.
    cVNACalibrationHeader h;
    h.creationTime = in.Get<std::int64_t>();
    h.softwareVersion = in.GetString();
    h.nomenclature = in.GetString();
    h.serialNumber = in.GetString();
    h.sourcePowerLevel = in.Get<std::int32_t>();
    h.calibrationType = in.Get<std::int32_t>();
    h.flag = in.Get<std::uint8_t>();
    h.user = in.GetString();
    h.notes = in.GetString();
    h.customFrequencyCount = in.Get<std::int32_t>();
    VNA_OnePortCal_CalKitInfo kit;
    for (int i = 7; i < 14; ++i) kit.Model(i) = in.Get<double>();
    for (int i = 0; i < 7; ++i) kit.Model(i) = in.Get<double>();
    kit.extra = in.Get<double>();
    in.GetBytes(kit.tail, sizeof kit.tail);
    VNA_OnePortCal_RCData raw;
    raw.temperature = in.Get<double>();
    // The record has no validity flag, so a stored temperature counts as valid.
    raw.temperatureValid = true;
    VNA_OnePortCal_HwConfig hw = data.hwConfig;  // auto and RF attenuation are not stored
    hw.acquisitionParameter = in.Get<double>();
    hw.ifSamplesPerFreq = in.Get<std::int32_t>();
    hw.referenceLevel = in.Get<double>();
    hw.tgOutputLevel = in.Get<double>();
    hw.preamp = in.Get<std::uint8_t>() != 0;
    // The sticky ok also covers every field read before this one, so the single test below is
    // enough before n sizes the vector.
    const std::int32_t n = in.GetCount(sizeof(double));
    if (!in.ok) return Status::kFailed;
    raw.frequencies.Resize(n);
    for (int i = 0; i < n; ++i) raw.frequencies[i] = in.Get<double>();
    if (!ReadMatrix(in, raw.real) || !ReadMatrix(in, raw.imaginary)) return Status::kFailed;
    const std::int32_t m = in.GetCount(sizeof(std::int32_t));
    if (!in.ok) return Status::kFailed;
    // Each standard owns one row and each frequency one column. Later code indexes the matrices by
    // these counts, so a record whose parts disagree is refused as a whole.
    if (m > 3 || raw.real.GetRows() != m || raw.imaginary.GetRows() != m || raw.real.GetCols() != n ||
        raw.imaginary.GetCols() != n) {
        return Status::kFailed;
    }
    for (int i = 0; i < m; ++i) {
        const std::int32_t id = in.Get<std::int32_t>();
        if (id < VNA1P_OPEN || id > VNA1P_LOAD) return Status::kFailed;
        raw.standardIds.push_back(static_cast<VNA1P_STDID>(id));
    }
    if (!in.ok) return Status::kFailed;
    // Nothing below can reject the record any more. Bytes left over after the last id are ignored,
    // since readFile may hand over more than the record itself.
    header = std::move(h);
    data.kit = kit;
    data.hwConfig = hw;
    data.raw = raw;
    return Status::kOk;
}

ReturnStatus cVNACalibration::writeFile(const std::string& path) const {
    const std::vector<std::uint8_t> bytes = Serialize();
    switch (DSPL::ReplaceFileContents(path, bytes.data(), bytes.size())) {
        case DSPL::ReplaceFileResult::kOk: return Status::kOk;
        case DSPL::ReplaceFileResult::kCannotCreate: return Status::kOpeningFile;
        default: return Status::kFailed;
    }
}

ReturnStatus cVNACalibration::readFile(const std::string& path) {
    std::uint64_t size = 0;
    const int fd = DSPL::OpenRegularFileForReading(path.c_str(), &size);
    if (fd < 0) return Status::kOpeningFile;
    // Closes the descriptor on each of the returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The head of the record up to its frequency count, then at most what that count allows;
    // whatever follows the record is never read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadProbeBytes)));
    if (ReadUpTo(fd, bytes.data(), bytes.size()) != bytes.size()) return Status::kFailed;
    const std::optional<std::uint64_t> bound = RecordBound(bytes.data(), bytes.size());
    if (!bound) return Status::kFailed;
    // With N = 1001 the bound is the head plus 56088 bytes, normally inside the first probe, so no
    // second read follows. With N = 100000 it is over 5.6 million bytes and the rest is fetched,
    // but never beyond the file's size.
    const std::uint64_t want = std::min(size, *bound);
    if (want > bytes.size()) {
        if (want > std::numeric_limits<std::size_t>::max()) return Status::kFailed;
        const std::size_t have = bytes.size();
        bytes.resize(static_cast<std::size_t>(want));
        // Continues where the probe stopped. A file that has shrunk since it was opened gives a
        // short count and fails.
        if (ReadUpTo(fd, bytes.data() + have, bytes.size() - have) != bytes.size() - have) return Status::kFailed;
    }
    return Deserialize(bytes.data(), bytes.size());
}

// ---- registry ----

std::mutex VNACalibrationControl::s_mutex;
std::map<std::uint64_t, std::shared_ptr<cVNACalibration>> VNACalibrationControl::s_calibrations;
// Starts at 1 because 0 means no calibration. It only counts up, even across clear(), so an old
// handle does not come to name a newer calibration.
std::uint64_t VNACalibrationControl::s_nextHandle = 1;

std::uint64_t VNACalibrationControl::createCalibration() {
    auto calibration = std::make_shared<cVNACalibration>();
    std::lock_guard lock(s_mutex);
    const std::uint64_t handle = s_nextHandle++;
    s_calibrations.emplace(handle, std::move(calibration));
    return handle;
}

void VNACalibrationControl::destroyCalibration(std::uint64_t& handle) {
    if (handle == 0) return;
    std::shared_ptr<cVNACalibration> released;  // destroyed outside the lock
    {
        std::lock_guard lock(s_mutex);
        auto it = s_calibrations.find(handle);
        if (it != s_calibrations.end()) {
            released = std::move(it->second);
            s_calibrations.erase(it);
        }
    }
    handle = 0;
}

std::shared_ptr<cVNACalibration> VNACalibrationControl::useCalibration(std::uint64_t handle) {
    if (handle == 0) return nullptr;
    std::lock_guard lock(s_mutex);
    auto it = s_calibrations.find(handle);
    // The copy of the shared pointer is made under the lock, so a concurrent destroy cannot free
    // the object between lookup and use.
    return it == s_calibrations.end() ? nullptr : it->second;
}

void VNACalibrationControl::clear() {
    // Declared before the lock, so it is destroyed after the mutex is released and the
    // calibrations are freed without blocking other registry users.
    std::map<std::uint64_t, std::shared_ptr<cVNACalibration>> released;
    std::lock_guard lock(s_mutex);
    released.swap(s_calibrations);
}

}  // namespace OXV_API
