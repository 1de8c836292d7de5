// Host platform: IEEE 754 binary16 half floats as device code uses them. Conversions from
// float round to nearest, ties to even (subnormals, infinities and NaN included); arithmetic
// is done in float and rounded back, as the hardware's half instructions round.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__F16C__)
#include <immintrin.h>
#endif

#include "vector_types.h"

namespace host_platform::fp16 {

// Both directions work on the bit patterns without branches: each range (normal, subnormal,
// infinity/NaN) is computed and the right one selected, so the compiler emits conditional moves.
inline unsigned short float_to_half_bits(float f) {
#if defined(__F16C__)
  // The processor's own conversion: the same rounding, ties to even (quiet NaNs keep their top
  // payload bits, as below).
  return static_cast<unsigned short>(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT));
#else
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const uint32_t abs = x & 0x7fffffffu;
  // Normal halves: rebias the exponent (127 -> 15) and round the 13 dropped bits to nearest
  // even in the same add (0xfff, plus one when the kept last bit is odd). From 65520 up to
  // 2^16 the carry lands exactly on infinity.
  const uint32_t normal = (abs - 0x37fff001u + ((abs >> 13) & 1u)) >> 13;
  // Below 2^-14: adding 0.5 leaves |f| in units of 2^-24 in the low mantissa bits, rounded to
  // nearest even by the float add itself; a carry to 0x400 is the smallest normal half.
  float magnitude;
  std::memcpy(&magnitude, &abs, 4);
  magnitude += 0.5f;
  uint32_t subnormal;
  std::memcpy(&subnormal, &magnitude, 4);
  subnormal -= 0x3f000000u;
  // 2^16 and above, infinity and NaN (kept quiet with its top payload bits).
  const uint32_t large = abs > 0x7f800000u ? 0x7e00u | ((abs >> 13) & 0x3ffu) : 0x7c00u;
  const uint32_t h = abs < 0x38800000u ? subnormal : (abs < 0x47800000u ? normal : large);
  return static_cast<unsigned short>(sign | h);
#endif
}

inline float half_bits_to_float(unsigned short h) {
#if defined(__F16C__)
  // The processor's conversion quiets signalling NaNs; the payload is kept as it stands, as
  // in the branch-free path below.
  const float converted = _cvtsh_ss(h);
  uint32_t bits;
  std::memcpy(&bits, &converted, 4);
  const uint32_t signalling = ((h & 0x7fffu) > 0x7c00u) & ((h & 0x200u) == 0);
  bits ^= signalling << 22;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
#else
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  const uint32_t shifted = static_cast<uint32_t>(h & 0x7fffu) << 13;
  const uint32_t exp = shifted & 0x0f800000u;
  const uint32_t normal = shifted + 0x38000000u;    // exponent 15 -> 127
  const uint32_t special = shifted + 0x70000000u;   // exponent all ones: infinity, NaN payload kept
  // Subnormal m * 2^-24: the float 2^-14 + m * 2^-24 minus 2^-14, exact.
  uint32_t subnormal = shifted + 0x38800000u;
  float sub;
  std::memcpy(&sub, &subnormal, 4);
  sub -= 6.103515625e-05f;
  std::memcpy(&subnormal, &sub, 4);
  const uint32_t bits = sign | (exp == 0 ? subnormal : (exp == 0x0f800000u ? special : normal));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
#endif
}

}  // namespace host_platform::fp16

struct __half_raw {
  unsigned short x;
};

struct __half {
  unsigned short __x;

  __half() = default;
  constexpr __half(const __half_raw& r) : __x(r.x) {}
  __half(float f) : __x(host_platform::fp16::float_to_half_bits(f)) {}
  __half(double d) : __half(static_cast<float>(d)) {}
  __half(int v) : __half(static_cast<float>(v)) {}
  __half(unsigned int v) : __half(static_cast<float>(v)) {}
  __half(short v) : __half(static_cast<float>(v)) {}
  __half(unsigned short v) : __half(static_cast<float>(v)) {}
  __half(long long v) : __half(static_cast<float>(v)) {}
  __half(unsigned long long v) : __half(static_cast<float>(v)) {}
  __half& operator=(float f) { __x = host_platform::fp16::float_to_half_bits(f); return *this; }
  __half& operator=(const __half_raw& r) { __x = r.x; return *this; }
  operator float() const { return host_platform::fp16::half_bits_to_float(__x); }
  operator __half_raw() const { return __half_raw{__x}; }
};
typedef __half half;

struct alignas(4) __half2 {
  __half x;
  __half y;
  __half2() = default;
  __half2(const __half& a, const __half& b) : x(a), y(b) {}
};
typedef __half2 half2;

inline __half __float2half(float f) { return __half(f); }
inline __half __float2half_rn(float f) { return __half(f); }
inline __half __double2half(double d) { return __half(static_cast<float>(d)); }
inline float __half2float(__half h) { return static_cast<float>(h); }
inline __half __int2half_rn(int v) { return __half(static_cast<float>(v)); }
inline __half __uint2half_rn(unsigned int v) { return __half(static_cast<float>(v)); }
inline __half __short2half_rn(short v) { return __half(static_cast<float>(v)); }
inline __half __ushort2half_rn(unsigned short v) { return __half(static_cast<float>(v)); }
inline int __half2int_rn(__half h) { return static_cast<int>(std::nearbyint(static_cast<float>(h))); }
inline int __half2int_rz(__half h) { return static_cast<int>(static_cast<float>(h)); }
inline short __half2short_rn(__half h) { return static_cast<short>(std::nearbyint(static_cast<float>(h))); }
inline short __half2short_rz(__half h) { return static_cast<short>(static_cast<float>(h)); }
inline unsigned short __half_as_ushort(__half h) { return h.__x; }
inline short __half_as_short(__half h) { return static_cast<short>(h.__x); }
inline __half __ushort_as_half(unsigned short v) { return __half(__half_raw{v}); }
inline __half __short_as_half(short v) { return __half(__half_raw{static_cast<unsigned short>(v)}); }

inline __half2 __halves2half2(__half a, __half b) { return __half2(a, b); }
inline __half2 __half2half2(__half a) { return __half2(a, a); }
inline __half2 __floats2half2_rn(float a, float b) { return __half2(__half(a), __half(b)); }
inline __half2 __float2half2_rn(float a) { return __half2(__half(a), __half(a)); }
inline __half2 __float22half2_rn(float2 v) { return __half2(__half(v.x), __half(v.y)); }
inline float2 __half22float2(__half2 h) {
#if defined(__F16C__)
  // Both halves in one conversion, unless one is an infinity or NaN (its exponent all ones,
  // which the add carries into the top bit of its half): those go one by one, which keeps
  // signalling NaNs signalling.
  uint32_t word;
  std::memcpy(&word, &h, 4);
  if ((((word & 0x7c007c00u) + 0x04000400u) & 0x80008000u) != 0) {
    return float2{static_cast<float>(h.x), static_cast<float>(h.y)};
  }
  const __m128 converted = _mm_cvtph_ps(_mm_cvtsi32_si128(static_cast<int>(word)));
  return float2{_mm_cvtss_f32(converted), _mm_cvtss_f32(_mm_shuffle_ps(converted, converted, 1))};
#else
  return float2{static_cast<float>(h.x), static_cast<float>(h.y)};
#endif
}
inline float __low2float(__half2 h) { return static_cast<float>(h.x); }
inline float __high2float(__half2 h) { return static_cast<float>(h.y); }
inline __half __low2half(__half2 h) { return h.x; }
inline __half __high2half(__half2 h) { return h.y; }

inline __half __hadd(__half a, __half b) { return __half(float(a) + float(b)); }
inline __half __hsub(__half a, __half b) { return __half(float(a) - float(b)); }
inline __half __hmul(__half a, __half b) { return __half(float(a) * float(b)); }
inline __half __hdiv(__half a, __half b) { return __half(float(a) / float(b)); }
inline __half __hfma(__half a, __half b, __half c) { return __half(std::fma(float(a), float(b), float(c))); }
inline __half __hneg(__half a) { return __half(__half_raw{static_cast<unsigned short>(a.__x ^ 0x8000u)}); }
inline __half __habs(__half a) { return __half(__half_raw{static_cast<unsigned short>(a.__x & 0x7fffu)}); }
inline __half __hmax(__half a, __half b) { return float(a) < float(b) ? b : a; }
inline __half __hmin(__half a, __half b) { return float(b) < float(a) ? b : a; }
inline bool __heq(__half a, __half b) { return float(a) == float(b); }
inline bool __hne(__half a, __half b) { return float(a) != float(b); }
inline bool __hlt(__half a, __half b) { return float(a) < float(b); }
inline bool __hle(__half a, __half b) { return float(a) <= float(b); }
inline bool __hgt(__half a, __half b) { return float(a) > float(b); }
inline bool __hge(__half a, __half b) { return float(a) >= float(b); }
inline bool __hisnan(__half a) { return (a.__x & 0x7fffu) > 0x7c00u; }
inline int __hisinf(__half a) { return (a.__x & 0x7fffu) == 0x7c00u ? ((a.__x & 0x8000u) ? -1 : 1) : 0; }
inline __half hsqrt(__half a) { return __half(std::sqrt(float(a))); }
inline __half hrsqrt(__half a) { return __half(1.0f / std::sqrt(float(a))); }
inline __half hfloor(__half a) { return __half(std::floor(float(a))); }
inline __half hceil(__half a) { return __half(std::ceil(float(a))); }

inline __half2 __hadd2(__half2 a, __half2 b) { return __half2(__hadd(a.x, b.x), __hadd(a.y, b.y)); }
inline __half2 __hsub2(__half2 a, __half2 b) { return __half2(__hsub(a.x, b.x), __hsub(a.y, b.y)); }
inline __half2 __hmul2(__half2 a, __half2 b) { return __half2(__hmul(a.x, b.x), __hmul(a.y, b.y)); }
inline __half2 __h2div(__half2 a, __half2 b) { return __half2(__hdiv(a.x, b.x), __hdiv(a.y, b.y)); }
inline __half2 __hneg2(__half2 a) { return __half2(__hneg(a.x), __hneg(a.y)); }
inline __half2 __habs2(__half2 a) { return __half2(__habs(a.x), __habs(a.y)); }
inline __half2 __hfma2(__half2 a, __half2 b, __half2 c) {
  return __half2(__hfma(a.x, b.x, c.x), __hfma(a.y, b.y, c.y));
}

inline __half operator+(const __half& a, const __half& b) { return __hadd(a, b); }
inline __half operator-(const __half& a, const __half& b) { return __hsub(a, b); }
inline __half operator*(const __half& a, const __half& b) { return __hmul(a, b); }
inline __half operator/(const __half& a, const __half& b) { return __hdiv(a, b); }
inline __half operator-(const __half& a) { return __hneg(a); }
inline __half& operator+=(__half& a, const __half& b) { return a = __hadd(a, b); }
inline __half& operator-=(__half& a, const __half& b) { return a = __hsub(a, b); }
inline __half& operator*=(__half& a, const __half& b) { return a = __hmul(a, b); }
inline __half& operator/=(__half& a, const __half& b) { return a = __hdiv(a, b); }
inline bool operator==(const __half& a, const __half& b) { return __heq(a, b); }
inline bool operator!=(const __half& a, const __half& b) { return __hne(a, b); }
inline bool operator<(const __half& a, const __half& b) { return __hlt(a, b); }
inline bool operator<=(const __half& a, const __half& b) { return __hle(a, b); }
inline bool operator>(const __half& a, const __half& b) { return __hgt(a, b); }
inline bool operator>=(const __half& a, const __half& b) { return __hge(a, b); }

inline __half2 operator+(const __half2& a, const __half2& b) { return __hadd2(a, b); }
inline __half2 operator-(const __half2& a, const __half2& b) { return __hsub2(a, b); }
inline __half2 operator*(const __half2& a, const __half2& b) { return __hmul2(a, b); }
inline __half2 operator/(const __half2& a, const __half2& b) { return __h2div(a, b); }
inline __half2 operator-(const __half2& a) { return __hneg2(a); }
inline __half2& operator+=(__half2& a, const __half2& b) { return a = __hadd2(a, b); }
inline __half2& operator-=(__half2& a, const __half2& b) { return a = __hsub2(a, b); }
inline __half2& operator*=(__half2& a, const __half2& b) { return a = __hmul2(a, b); }
