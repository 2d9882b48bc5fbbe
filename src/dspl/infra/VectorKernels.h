#pragma once

// Internal to the containers: the target kernels overloaded on the element type, so that the
// container templates pick the kernel of their element type by overload resolution.

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/Types.h"

namespace DSPL::kern {

using TL = TargetLib;

// Fill and copy.
inline void Set(UInt8 v, UInt8* d, Int32 n) { TL::Set_8u(v, d, n); }
inline void Set(Int16 v, Int16* d, Int32 n) { TL::Set_16s(v, d, n); }
inline void Set(Int32 v, Int32* d, Int32 n) { TL::Set_32s(v, d, n); }
inline void Set(Real32 v, Real32* d, Int32 n) { TL::Set_32f(v, d, n); }
inline void Set(Real64 v, Real64* d, Int32 n) { TL::Set_64f(v, d, n); }
inline void Set(Cplx32 v, Cplx32* d, Int32 n) { TL::Set_32fc(v, d, n); }
inline void Set(Cplx64 v, Cplx64* d, Int32 n) { TL::Set_64fc(v, d, n); }

inline void Copy(const UInt8* s, UInt8* d, Int32 n) { TL::Copy_8u(s, d, n); }
inline void Copy(const Int16* s, Int16* d, Int32 n) { TL::Copy_16s(s, d, n); }
inline void Copy(const Int32* s, Int32* d, Int32 n) { TL::Copy_32s(s, d, n); }
// Signed and unsigned variants of one integer type may alias each other.
inline void Copy(const UInt32* s, UInt32* d, Int32 n) {
    TL::Copy_32s(reinterpret_cast<const Int32*>(s), reinterpret_cast<Int32*>(d), n);
}
inline void Copy(const Real32* s, Real32* d, Int32 n) { TL::Copy_32f(s, d, n); }
inline void Copy(const Real64* s, Real64* d, Int32 n) { TL::Copy_64f(s, d, n); }
inline void Copy(const Cplx32* s, Cplx32* d, Int32 n) { TL::Copy_32fc(s, d, n); }
inline void Copy(const Cplx64* s, Cplx64* d, Int32 n) { TL::Copy_64fc(s, d, n); }

// Conversions between element types.
inline void Convert(const Real64* s, Real32* d, Int32 n) { TL::Convert_64f32f(s, d, n); }
inline void Convert(const Real32* s, Real64* d, Int32 n) { TL::Convert_32f64f(s, d, n); }
inline void Convert(const Int32* s, Real32* d, Int32 n) { TL::Convert_32s32f(s, d, n); }
inline void Convert(const Int32* s, Real64* d, Int32 n) { TL::Convert_32s64f(s, d, n); }
inline void Convert(const Real32* s, Int32* d, Int32 n) { TL::Convert_32f32s(s, d, n); }
inline void Convert(const Real64* s, Int32* d, Int32 n) { TL::Convert_64f32s(s, d, n); }
// Complex: both parts of every element, 2n reals.
inline void Convert(const Cplx64* s, Cplx32* d, Int32 n) {
    TL::Convert_64f32f(reinterpret_cast<const Real64*>(s), reinterpret_cast<Real32*>(d), 2 * n);
}
inline void Convert(const Cplx32* s, Cplx64* d, Int32 n) {
    TL::Convert_32f64f(reinterpret_cast<const Real32*>(s), reinterpret_cast<Real64*>(d), 2 * n);
}

// In-place arithmetic: srcDst[i] = srcDst[i] op src[i].
inline void Add(const Int16* s, Int16* sd, Int32 n) { TL::Add_16s_I(s, sd, n); }
inline void Add(const Int32* s, Int32* sd, Int32 n) { TL::Add_32s_I(s, sd, n); }
inline void Add(const Real32* s, Real32* sd, Int32 n) { TL::Add_32f_I(s, sd, n); }
inline void Add(const Real64* s, Real64* sd, Int32 n) { TL::Add_64f_I(s, sd, n); }
inline void Add(const Cplx32* s, Cplx32* sd, Int32 n) { TL::Add_32fc_I(s, sd, n); }
inline void Add(const Cplx64* s, Cplx64* sd, Int32 n) { TL::Add_64fc_I(s, sd, n); }
inline void Sub(const Int16* s, Int16* sd, Int32 n) { TL::Sub_16s_I(s, sd, n); }
inline void Sub(const Int32* s, Int32* sd, Int32 n) { TL::Sub_32s_I(s, sd, n); }
inline void Sub(const Real32* s, Real32* sd, Int32 n) { TL::Sub_32f_I(s, sd, n); }
inline void Sub(const Real64* s, Real64* sd, Int32 n) { TL::Sub_64f_I(s, sd, n); }
inline void Sub(const Cplx32* s, Cplx32* sd, Int32 n) { TL::Sub_32fc_I(s, sd, n); }
inline void Sub(const Cplx64* s, Cplx64* sd, Int32 n) { TL::Sub_64fc_I(s, sd, n); }
inline void Mul(const Int16* s, Int16* sd, Int32 n) { TL::Mul_16s_I(s, sd, n); }
inline void Mul(const Int32* s, Int32* sd, Int32 n) { TL::Mul_32s_I(s, sd, n); }
inline void Mul(const Real32* s, Real32* sd, Int32 n) { TL::Mul_32f_I(s, sd, n); }
inline void Mul(const Real64* s, Real64* sd, Int32 n) { TL::Mul_64f_I(s, sd, n); }
inline void Mul(const Cplx32* s, Cplx32* sd, Int32 n) { TL::Mul_32fc_I(s, sd, n); }
inline void Mul(const Cplx64* s, Cplx64* sd, Int32 n) { TL::Mul_64fc_I(s, sd, n); }
inline void Div(const Real32* s, Real32* sd, Int32 n) { TL::Div_32f_I(s, sd, n); }
inline void Div(const Real64* s, Real64* sd, Int32 n) { TL::Div_64f_I(s, sd, n); }
inline void Div(const Cplx32* s, Cplx32* sd, Int32 n) { TL::Div_32fc_I(s, sd, n); }
inline void Div(const Cplx64* s, Cplx64* sd, Int32 n) { TL::Div_64fc_I(s, sd, n); }

// In-place arithmetic with a constant: srcDst[i] = srcDst[i] op c.
inline void AddC(Int16 c, Int16* sd, Int32 n) { TL::AddC_16s_I(c, sd, n); }
inline void AddC(Int32 c, Int32* sd, Int32 n) { TL::AddC_32s_I(c, sd, n); }
inline void AddC(Real32 c, Real32* sd, Int32 n) { TL::AddC_32f_I(c, sd, n); }
inline void AddC(Real64 c, Real64* sd, Int32 n) { TL::AddC_64f_I(c, sd, n); }
inline void AddC(Cplx32 c, Cplx32* sd, Int32 n) { TL::AddC_32fc_I(c, sd, n); }
inline void AddC(Cplx64 c, Cplx64* sd, Int32 n) { TL::AddC_64fc_I(c, sd, n); }
inline void SubC(Int16 c, Int16* sd, Int32 n) { TL::SubC_16s_I(c, sd, n); }
inline void SubC(Int32 c, Int32* sd, Int32 n) { TL::SubC_32s_I(c, sd, n); }
inline void SubC(Real32 c, Real32* sd, Int32 n) { TL::SubC_32f_I(c, sd, n); }
inline void SubC(Real64 c, Real64* sd, Int32 n) { TL::SubC_64f_I(c, sd, n); }
inline void SubC(Cplx32 c, Cplx32* sd, Int32 n) { TL::SubC_32fc_I(c, sd, n); }
inline void SubC(Cplx64 c, Cplx64* sd, Int32 n) { TL::SubC_64fc_I(c, sd, n); }
inline void MulC(Int16 c, Int16* sd, Int32 n) { TL::MulC_16s_I(c, sd, n); }
inline void MulC(Int32 c, Int32* sd, Int32 n) { TL::MulC_32s_I(c, sd, n); }
inline void MulC(Real32 c, Real32* sd, Int32 n) { TL::MulC_32f_I(c, sd, n); }
inline void MulC(Real64 c, Real64* sd, Int32 n) { TL::MulC_64f_I(c, sd, n); }
inline void MulC(Cplx32 c, Cplx32* sd, Int32 n) { TL::MulC_32fc_I(c, sd, n); }
inline void MulC(Cplx64 c, Cplx64* sd, Int32 n) { TL::MulC_64fc_I(c, sd, n); }
inline void DivC(Real32 c, Real32* sd, Int32 n) { TL::DivC_32f_I(c, sd, n); }
inline void DivC(Real64 c, Real64* sd, Int32 n) { TL::DivC_64f_I(c, sd, n); }
inline void DivC(Cplx32 c, Cplx32* sd, Int32 n) { TL::DivC_32fc_I(c, sd, n); }
inline void DivC(Cplx64 c, Cplx64* sd, Int32 n) { TL::DivC_64fc_I(c, sd, n); }

// Reductions.
inline void MaxIndx(const Int16* s, Int32 n, Int16* v, Int32* i) { TL::MaxIndx_16s(s, n, v, i); }
inline void MaxIndx(const Int32* s, Int32 n, Int32* v, Int32* i) { TL::MaxIndx_32s(s, n, v, i); }
inline void MaxIndx(const Real32* s, Int32 n, Real32* v, Int32* i) { TL::MaxIndx_32f(s, n, v, i); }
inline void MaxIndx(const Real64* s, Int32 n, Real64* v, Int32* i) { TL::MaxIndx_64f(s, n, v, i); }
inline void MinIndx(const Int16* s, Int32 n, Int16* v, Int32* i) { TL::MinIndx_16s(s, n, v, i); }
inline void MinIndx(const Int32* s, Int32 n, Int32* v, Int32* i) { TL::MinIndx_32s(s, n, v, i); }
inline void MinIndx(const Real32* s, Int32 n, Real32* v, Int32* i) { TL::MinIndx_32f(s, n, v, i); }
inline void MinIndx(const Real64* s, Int32 n, Real64* v, Int32* i) { TL::MinIndx_64f(s, n, v, i); }
inline void Max(const Int16* s, Int32 n, Int16* r) { TL::Max_16s(s, n, r); }
inline void Max(const Int32* s, Int32 n, Int32* r) { TL::Max_32s(s, n, r); }
inline void Max(const Real32* s, Int32 n, Real32* r) { TL::Max_32f(s, n, r); }
inline void Max(const Real64* s, Int32 n, Real64* r) { TL::Max_64f(s, n, r); }
inline void Min(const Int16* s, Int32 n, Int16* r) { TL::Min_16s(s, n, r); }
inline void Min(const Int32* s, Int32 n, Int32* r) { TL::Min_32s(s, n, r); }
inline void Min(const Real32* s, Int32 n, Real32* r) { TL::Min_32f(s, n, r); }
inline void Min(const Real64* s, Int32 n, Real64* r) { TL::Min_64f(s, n, r); }
inline void Sum(const Int16* s, Int32 n, Int16* r) { TL::Sum_16s(s, n, r); }
inline void Sum(const Int32* s, Int32 n, Int32* r) { TL::Sum_32s(s, n, r); }
inline void Sum(const Real32* s, Int32 n, Real32* r) { TL::Sum_32f(s, n, r); }
inline void Sum(const Real64* s, Int32 n, Real64* r) { TL::Sum_64f(s, n, r); }
inline void Sum(const Cplx32* s, Int32 n, Cplx32* r) { TL::Sum_32fc(s, n, r); }
inline void Sum(const Cplx64* s, Int32 n, Cplx64* r) { TL::Sum_64fc(s, n, r); }
inline void Mean(const Real32* s, Int32 n, Real32* r) { TL::Mean_32f(s, n, r); }
inline void Mean(const Real64* s, Int32 n, Real64* r) { TL::Mean_64f(s, n, r); }
inline void Mean(const Cplx32* s, Int32 n, Cplx32* r) { TL::Mean_32fc(s, n, r); }
inline void Mean(const Cplx64* s, Int32 n, Cplx64* r) { TL::Mean_64fc(s, n, r); }
inline void StdDev(const Real32* s, Int32 n, Real32* r) { TL::StdDev_32f(s, n, r); }
inline void StdDev(const Real64* s, Int32 n, Real64* r) { TL::StdDev_64f(s, n, r); }

// Order.
inline void Flip(Real32* sd, Int32 n) { TL::Flip_32f_I(sd, n); }
inline void Flip(Real64* sd, Int32 n) { TL::Flip_64f_I(sd, n); }
inline void Flip(Cplx32* sd, Int32 n) { TL::Flip_32fc_I(sd, n); }
inline void Flip(Cplx64* sd, Int32 n) { TL::Flip_64fc_I(sd, n); }
inline void SortIndex(Real32* sd, Int32* idx, Int32 n, bool ascend) {
    ascend ? TL::SortIndexAscend_32f(sd, idx, n) : TL::SortIndexDescend_32f(sd, idx, n);
}
inline void SortIndex(Real64* sd, Int32* idx, Int32 n, bool ascend) {
    ascend ? TL::SortIndexAscend_64f(sd, idx, n) : TL::SortIndexDescend_64f(sd, idx, n);
}
inline void SortIndex(Int32* sd, Int32* idx, Int32 n, bool ascend) {
    ascend ? TL::SortIndexAscend_32s(sd, idx, n) : TL::SortIndexDescend_32s(sd, idx, n);
}
inline void Mag(const Cplx32* s, Real32* d, Int32 n) { TL::Mag_32fc(s, d, n); }
inline void Mag(const Cplx64* s, Real64* d, Int32 n) { TL::Mag_64fc(s, d, n); }

// Resampling.
inline void SampleDown(const Real32* s, Int32 sl, Real32* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleDown_32f(s, sl, d, dl, f, p);
}
inline void SampleDown(const Real64* s, Int32 sl, Real64* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleDown_64f(s, sl, d, dl, f, p);
}
inline void SampleDown(const Cplx32* s, Int32 sl, Cplx32* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleDown_32fc(s, sl, d, dl, f, p);
}
inline void SampleDown(const Cplx64* s, Int32 sl, Cplx64* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleDown_64fc(s, sl, d, dl, f, p);
}
inline void SampleUp(const Real32* s, Int32 sl, Real32* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleUp_32f(s, sl, d, dl, f, p);
}
inline void SampleUp(const Real64* s, Int32 sl, Real64* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleUp_64f(s, sl, d, dl, f, p);
}
inline void SampleUp(const Cplx32* s, Int32 sl, Cplx32* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleUp_32fc(s, sl, d, dl, f, p);
}
inline void SampleUp(const Cplx64* s, Int32 sl, Cplx64* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleUp_64fc(s, sl, d, dl, f, p);
}

}  // namespace DSPL::kern
