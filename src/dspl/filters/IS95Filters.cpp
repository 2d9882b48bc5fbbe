/*
 * Serves three measurement filters from fixed coefficient tables, with no design step at run time.
 * A sample rate and chip rate are rounded to a whole ratio, the ratio selects one table, and its
 * taps, length and delay go into the members inherited from FIRBaseFilter. The tap-size query goes
 * through the same selection, so it reports the length that SetParameters loads for the same
 * rates.
 */
#include "dspl/filters/IS95Filters.h"

#include "dspl/filters/IS95Tables.h"

namespace DSPL {

namespace {

struct TableRef {
    const Real32* taps;
    Int32 len;
};

// The array lengths are deduced from the table declarations, so each count follows its table:
// ratio 4 with the reference tables gives 207.
template <size_t A, size_t B, size_t C, size_t D>
TableRef Pick(Int32 ratio, const Real32 (&t2)[A], const Real32 (&t4)[B], const Real32 (&t8)[C], const Real32 (&t16)[D]) {
    switch (ratio) {
        case 2: return {t2, static_cast<Int32>(A)};
        case 4: return {t4, static_cast<Int32>(B)};
        case 8: return {t8, static_cast<Int32>(C)};
        case 16: return {t16, static_cast<Int32>(D)};
        default: DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    }
}

TableRef Reference(Int32 r) {
    return Pick(r, IS95ReferenceFilter2, IS95ReferenceFilter4, IS95ReferenceFilter8, IS95ReferenceFilter16);
}
TableRef Tx(Int32 r) {
    return Pick(r, IS95complimentaryFilterTX2, IS95complimentaryFilterTX4, IS95complimentaryFilterTX8,
                IS95complimentaryFilterTX16);
}
TableRef TxEq(Int32 r) {
    return Pick(r, IS95complimentaryFilterTXEQ2, IS95complimentaryFilterTXEQ4, IS95complimentaryFilterTXEQ8,
                IS95complimentaryFilterTXEQ16);
}

// trunc(fs / chipRate + 0.5); a ratio that is no table's (NaN and infinity included) becomes 0.
Int32 Ratio(Real32 sampleRate, Real32 chipRate) {
    // Adding 0.5 before truncation rounds to nearest: 3.6 becomes 4.1 and then 4.
    const Real64 x = static_cast<Real64>(sampleRate / chipRate) + 0.5;
    // The range test must come before the cast, since converting NaN or an out-of-range value to
    // an integer is undefined.
    return (x >= 0.0 && x < 1024.0) ? static_cast<Int32>(x) : 0;
}

void Load(VecReal32& taps, Int32& numTaps, Real32& delay, const TableRef& t) {
    taps.Import(t.taps, t.len);
    numTaps = t.len;
    // The tables all have odd lengths, so this is the index of the middle tap: 103 taps give 51.
    delay = static_cast<Real32>((t.len - 1) / 2);
}

}  // namespace

IS95ReferenceFilter::IS95ReferenceFilter() : FIRBaseFilter(IS95Reference) {}
IS95ReferenceFilter::~IS95ReferenceFilter() = default;
Int32 IS95ReferenceFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 chipRate, Real32) {
    return Reference(Ratio(sampleRate, chipRate)).len;
}
void IS95ReferenceFilter::SetParameters(Real32 sampleRate, Real32 chipRate, Real32, Int32) {
    SetParameters(Ratio(sampleRate, chipRate));
}
// The table is picked before Load runs, so a ratio that throws leaves the earlier taps, count and
// delay in place.
void IS95ReferenceFilter::SetParameters(Int32 ratio) { Load(m_taps, m_numTaps, m_delay, Reference(ratio)); }

IS95TXMeasurementFilter::IS95TXMeasurementFilter() : FIRBaseFilter(IS95TXMeasurement) {}
IS95TXMeasurementFilter::~IS95TXMeasurementFilter() = default;
Int32 IS95TXMeasurementFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 chipRate, Real32) {
    return Tx(Ratio(sampleRate, chipRate)).len;
}
void IS95TXMeasurementFilter::SetParameters(Real32 sampleRate, Real32 chipRate, Real32, Int32) {
    SetParameters(Ratio(sampleRate, chipRate));
}
void IS95TXMeasurementFilter::SetParameters(Int32 ratio) { Load(m_taps, m_numTaps, m_delay, Tx(ratio)); }

IS95TXEQMeasurementFilter::IS95TXEQMeasurementFilter() : FIRBaseFilter(IS95TXEQMeasurement) {}
IS95TXEQMeasurementFilter::~IS95TXEQMeasurementFilter() = default;
Int32 IS95TXEQMeasurementFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 chipRate, Real32) {
    return TxEq(Ratio(sampleRate, chipRate)).len;
}
void IS95TXEQMeasurementFilter::SetParameters(Real32 sampleRate, Real32 chipRate, Real32, Int32) {
    SetParameters(Ratio(sampleRate, chipRate));
}
void IS95TXEQMeasurementFilter::SetParameters(Int32 ratio) { Load(m_taps, m_numTaps, m_delay, TxEq(ratio)); }

}  // namespace DSPL
