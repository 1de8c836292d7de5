// Half-float conversions of the host platform against a plain reference built on double
// arithmetic: every one of the 65536 half values, a spread sample of all float bit patterns
// and the float neighbourhood of every rounding boundary.

#include <cuda_fp16.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float float_of(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Float bits of a half: value = significand * 2^(exponent - 25), exact in double and float.
uint32_t reference_half_to_float_bits(unsigned short h) {
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    const int exp = (h >> 10) & 0x1f;
    const int mant = h & 0x3ff;
    if (exp == 31) return sign | 0x7f800000u | (static_cast<uint32_t>(mant) << 13);
    const double v = std::ldexp(exp ? mant + 1024.0 : double(mant), (exp ? exp : 1) - 25);
    return sign | bits_of(static_cast<float>(v));
}

// Half bits of a float: round |f| / ulp to nearest even in double (exact), where the ulp is
// 2^(e - 10) for 2^e <= |f| < 2^(e+1), never below the subnormal unit 2^-24. The code is then
// ((scale + 24) << 10) + q for every range, a carry into the next binade included.
unsigned short reference_float_to_half_bits(float f) {
    const unsigned short sign = (bits_of(f) >> 16) & 0x8000u;
    if (std::isnan(f)) return sign | 0x7e00u | ((bits_of(f) >> 13) & 0x3ffu);
    const double a = std::fabs(static_cast<double>(f));
    if (a >= 65520.0) return sign | 0x7c00u;
    if (a == 0.0) return sign;
    int e = 0;
    std::frexp(a, &e);
    const int scale = std::max(e - 1, -14) - 10;
    const double q = std::nearbyint(std::ldexp(a, -scale));
    return static_cast<unsigned short>(sign | (((scale + 24) << 10) + static_cast<int>(q)));
}

bool is_half_nan(unsigned short h) { return (h & 0x7fffu) > 0x7c00u; }

TEST(HalfConversion, EveryHalfDecodesExactlyAndRoundTrips) {
    for (uint32_t i = 0; i < 65536; ++i) {
        const auto h = static_cast<unsigned short>(i);
        const float f = host_platform::fp16::half_bits_to_float(h);
        ASSERT_EQ(bits_of(f), reference_half_to_float_bits(h)) << std::hex << "half 0x" << i;
        ASSERT_EQ(bits_of(__half2float(__ushort_as_half(h))), bits_of(f)) << std::hex << "half 0x" << i;
        // The paired conversion gives the same bits in both lanes (the other lane: the negation).
        const unsigned short negated = static_cast<unsigned short>(h ^ 0x8000u);
        const float2 pair = __half22float2(__halves2half2(__ushort_as_half(h), __ushort_as_half(negated)));
        ASSERT_EQ(bits_of(pair.x), bits_of(f)) << std::hex << "half 0x" << i;
        ASSERT_EQ(bits_of(pair.y), reference_half_to_float_bits(negated)) << std::hex << "half 0x" << negated;
        // Re-encoding gives the same half; NaNs come back quiet with their payload.
        const unsigned short back = host_platform::fp16::float_to_half_bits(f);
        ASSERT_EQ(back, is_half_nan(h) ? (h | 0x200u) : h) << std::hex << "half 0x" << i;
    }
}

// A sample of all float bit patterns (every sign, exponent and NaN) plus, for each pair of
// neighbouring halves, the float halfway between them and its two float neighbours: the
// ties and near-ties that decide rounding, 65520 -> infinity and the subnormal range included.
std::vector<float> sample_floats() {
    std::vector<float> out;
    for (uint64_t b = 0; b < (uint64_t{1} << 32); b += 509) out.push_back(float_of(static_cast<uint32_t>(b)));
    for (uint32_t h = 0; h < 0x7c00u; ++h) {
        const float a = host_platform::fp16::half_bits_to_float(static_cast<unsigned short>(h));
        const float b = h + 1 == 0x7c00u ? 65536.0f : host_platform::fp16::half_bits_to_float(h + 1);
        const float mid = static_cast<float>((double(a) + double(b)) / 2);  // 12 significant bits: exact
        for (float v : {a, mid, std::nextafter(mid, 0.0f), std::nextafter(mid, 1e30f)}) {
            out.push_back(v);
            out.push_back(-v);
        }
    }
    for (float v : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min()}) {
        out.push_back(v);
        out.push_back(-v);
    }
    return out;
}

TEST(HalfConversion, FloatsRoundToNearestEvenLikeTheReference) {
    const std::vector<float> floats = sample_floats();
    ASSERT_GT(floats.size(), 8'000'000u);
    for (const float f : floats) {
        ASSERT_EQ(host_platform::fp16::float_to_half_bits(f), reference_float_to_half_bits(f))
            << std::hex << "float bits 0x" << bits_of(f);
    }
}

TEST(HalfConversion, ApiFormsAgreeWithTheScalarConversion) {
    const std::vector<float> floats = sample_floats();
    for (size_t i = 0; i + 1 < floats.size(); i += 7) {
        const float a = floats[i], b = floats[i + 1];
        const unsigned short ha = reference_float_to_half_bits(a), hb = reference_float_to_half_bits(b);
        ASSERT_EQ(__half_as_ushort(__float2half(a)), ha);
        ASSERT_EQ(__half_as_ushort(__float2half_rn(a)), ha);
        const __half2 pair = __floats2half2_rn(a, b);
        ASSERT_EQ(__half_as_ushort(pair.x), ha);
        ASSERT_EQ(__half_as_ushort(pair.y), hb);
        const __half2 from_float2 = __float22half2_rn(float2{a, b});
        ASSERT_EQ(__half_as_ushort(from_float2.y), hb);
        const float2 back = __half22float2(pair);
        ASSERT_EQ(bits_of(back.x), reference_half_to_float_bits(ha));
        ASSERT_EQ(bits_of(back.y), reference_half_to_float_bits(hb));
        ASSERT_EQ(bits_of(__high2float(pair)), reference_half_to_float_bits(hb));
    }
}

}  // namespace
