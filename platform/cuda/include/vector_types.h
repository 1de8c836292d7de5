// Host platform: CUDA vector types and their make_ functions.
#pragma once

// Lays out the CUDA vector types as plain aggregates and builds each of them with a matching
// inline make_ function. The field order and alignas values fix the size and array stride that
// host code and kernels share, so changing either one changes every buffer layout. Two-component
// types, and four-component types up to 4-byte elements, are aligned to their full size, while
// three-component types keep the alignment of their element. None of the vector types has a
// constructor, which the brace initialisation in the make_ functions relies on. dim3 is the
// exception, with constructors that fill in missing sizes.
#define MORVALEN_VT_QUAL inline

// Even a single component is wrapped in a struct, so it is a type distinct from char and a plain
// scalar does not convert to it without braces or make_char1.
struct char1 { char x; };
// The two bytes alone would need alignment 1; alignas(2) makes the pair start on an even address,
// so it can be loaded as one 2-byte unit.
struct alignas(2) char2 { char x; char y; };
// With no alignas, the size is 3 and the alignment 1, so an array packs its elements at offsets 0,
// 3, 6 with no padding byte.
struct char3 { char x; char y; char z; };
// Size and alignment are both 4, so element i of an array starts at byte 4 * i.
struct alignas(4) char4 { char x; char y; char z; char w; };

struct uchar1 { unsigned char x; };
struct alignas(2) uchar2 { unsigned char x; unsigned char y; };
struct uchar3 { unsigned char x; unsigned char y; unsigned char z; };
struct alignas(4) uchar4 { unsigned char x; unsigned char y; unsigned char z; unsigned char w; };

struct short1 { short x; };
struct alignas(4) short2 { short x; short y; };
struct short3 { short x; short y; short z; };
// Four 2-byte fields fill 8 bytes, and the alignment matches that size, so the whole vector can be
// moved in one 8-byte access.
struct alignas(8) short4 { short x; short y; short z; short w; };

struct ushort1 { unsigned short x; };
struct alignas(4) ushort2 { unsigned short x; unsigned short y; };
struct ushort3 { unsigned short x; unsigned short y; unsigned short z; };
struct alignas(8) ushort4 { unsigned short x; unsigned short y; unsigned short z; unsigned short w; };

struct int1 { int x; };
struct alignas(8) int2 { int x; int y; };
// Stays at 12 bytes with 4-byte alignment. Giving it 16-byte alignment would pad it to 16 and
// shift every element after the first in an array.
struct int3 { int x; int y; int z; };
struct alignas(16) int4 { int x; int y; int z; int w; };

struct uint1 { unsigned int x; };
struct alignas(8) uint2 { unsigned int x; unsigned int y; };
// Also the type of the threadIdx and blockIdx built-ins, and the type dim3 converts to and from,
// so it has to be defined before dim3.
struct uint3 { unsigned int x; unsigned int y; unsigned int z; };
struct alignas(16) uint4 { unsigned int x; unsigned int y; unsigned int z; unsigned int w; };

struct long1 { long x; };
// Where long has 8 bytes, the pair fills exactly the 16 bytes it is aligned to.
struct alignas(16) long2 { long x; long y; };
struct long3 { long x; long y; long z; };
// The alignment stops at 16 although four 8-byte longs take 32 bytes, so an address such as 48 is
// valid for it. Code that assumes 32-byte alignment would be wrong here.
struct alignas(16) long4 { long x; long y; long z; long w; };

struct ulong1 { unsigned long x; };
struct alignas(16) ulong2 { unsigned long x; unsigned long y; };
struct ulong3 { unsigned long x; unsigned long y; unsigned long z; };
struct alignas(16) ulong4 { unsigned long x; unsigned long y; unsigned long z; unsigned long w; };

struct longlong1 { long long x; };
struct alignas(16) longlong2 { long long x; long long y; };
struct longlong3 { long long x; long long y; long long z; };
struct alignas(16) longlong4 { long long x; long long y; long long z; long long w; };

struct ulonglong1 { unsigned long long x; };
struct alignas(16) ulonglong2 { unsigned long long x; unsigned long long y; };
struct ulonglong3 { unsigned long long x; unsigned long long y; unsigned long long z; };
struct alignas(16) ulonglong4 { unsigned long long x; unsigned long long y; unsigned long long z; unsigned long long w; };

struct float1 { float x; };
struct alignas(8) float2 { float x; float y; };
// Three packed floats, 12 bytes in all: element 2 of an array starts at byte 24, where a float4
// array would have it at byte 32.
struct float3 { float x; float y; float z; };
// The 16-byte alignment lets the four floats be loaded as one register; a pointer cast from a
// float array must meet it too.
struct alignas(16) float4 { float x; float y; float z; float w; };

struct double1 { double x; };
struct alignas(16) double2 { double x; double y; };
struct double3 { double x; double y; double z; };
// As with the 8-byte integer vectors, the size is 32 bytes but the alignment is 16.
struct alignas(16) double4 { double x; double y; double z; double w; };

// Each make_ function takes parameters of exactly the element type, so the braces never narrow;
// any conversion happens earlier, at the call.
MORVALEN_VT_QUAL char1 make_char1(char x) { return char1{x}; }
MORVALEN_VT_QUAL char2 make_char2(char x, char y) { return char2{x, y}; }
MORVALEN_VT_QUAL char3 make_char3(char x, char y, char z) { return char3{x, y, z}; }
MORVALEN_VT_QUAL char4 make_char4(char x, char y, char z, char w) { return char4{x, y, z, w}; }
MORVALEN_VT_QUAL uchar1 make_uchar1(unsigned char x) { return uchar1{x}; }
MORVALEN_VT_QUAL uchar2 make_uchar2(unsigned char x, unsigned char y) { return uchar2{x, y}; }
MORVALEN_VT_QUAL uchar3 make_uchar3(unsigned char x, unsigned char y, unsigned char z) { return uchar3{x, y, z}; }
// Arguments wrap modulo 256 before the body runs: passing 300 stores 44. Callers that need
// clamping must do it first.
MORVALEN_VT_QUAL uchar4 make_uchar4(unsigned char x, unsigned char y, unsigned char z, unsigned char w) { return uchar4{x, y, z, w}; }
MORVALEN_VT_QUAL short1 make_short1(short x) { return short1{x}; }
MORVALEN_VT_QUAL short2 make_short2(short x, short y) { return short2{x, y}; }
MORVALEN_VT_QUAL short3 make_short3(short x, short y, short z) { return short3{x, y, z}; }
MORVALEN_VT_QUAL short4 make_short4(short x, short y, short z, short w) { return short4{x, y, z, w}; }
MORVALEN_VT_QUAL ushort1 make_ushort1(unsigned short x) { return ushort1{x}; }
MORVALEN_VT_QUAL ushort2 make_ushort2(unsigned short x, unsigned short y) { return ushort2{x, y}; }
MORVALEN_VT_QUAL ushort3 make_ushort3(unsigned short x, unsigned short y, unsigned short z) { return ushort3{x, y, z}; }
MORVALEN_VT_QUAL ushort4 make_ushort4(unsigned short x, unsigned short y, unsigned short z, unsigned short w) { return ushort4{x, y, z, w}; }
MORVALEN_VT_QUAL int1 make_int1(int x) { return int1{x}; }
MORVALEN_VT_QUAL int2 make_int2(int x, int y) { return int2{x, y}; }
MORVALEN_VT_QUAL int3 make_int3(int x, int y, int z) { return int3{x, y, z}; }
MORVALEN_VT_QUAL int4 make_int4(int x, int y, int z, int w) { return int4{x, y, z, w}; }
MORVALEN_VT_QUAL uint1 make_uint1(unsigned int x) { return uint1{x}; }
MORVALEN_VT_QUAL uint2 make_uint2(unsigned int x, unsigned int y) { return uint2{x, y}; }
MORVALEN_VT_QUAL uint3 make_uint3(unsigned int x, unsigned int y, unsigned int z) { return uint3{x, y, z}; }
MORVALEN_VT_QUAL uint4 make_uint4(unsigned int x, unsigned int y, unsigned int z, unsigned int w) { return uint4{x, y, z, w}; }
MORVALEN_VT_QUAL long1 make_long1(long x) { return long1{x}; }
MORVALEN_VT_QUAL long2 make_long2(long x, long y) { return long2{x, y}; }
MORVALEN_VT_QUAL long3 make_long3(long x, long y, long z) { return long3{x, y, z}; }
MORVALEN_VT_QUAL long4 make_long4(long x, long y, long z, long w) { return long4{x, y, z, w}; }
MORVALEN_VT_QUAL ulong1 make_ulong1(unsigned long x) { return ulong1{x}; }
MORVALEN_VT_QUAL ulong2 make_ulong2(unsigned long x, unsigned long y) { return ulong2{x, y}; }
MORVALEN_VT_QUAL ulong3 make_ulong3(unsigned long x, unsigned long y, unsigned long z) { return ulong3{x, y, z}; }
MORVALEN_VT_QUAL ulong4 make_ulong4(unsigned long x, unsigned long y, unsigned long z, unsigned long w) { return ulong4{x, y, z, w}; }
MORVALEN_VT_QUAL longlong1 make_longlong1(long long x) { return longlong1{x}; }
MORVALEN_VT_QUAL longlong2 make_longlong2(long long x, long long y) { return longlong2{x, y}; }
MORVALEN_VT_QUAL longlong3 make_longlong3(long long x, long long y, long long z) { return longlong3{x, y, z}; }
MORVALEN_VT_QUAL longlong4 make_longlong4(long long x, long long y, long long z, long long w) { return longlong4{x, y, z, w}; }
MORVALEN_VT_QUAL ulonglong1 make_ulonglong1(unsigned long long x) { return ulonglong1{x}; }
MORVALEN_VT_QUAL ulonglong2 make_ulonglong2(unsigned long long x, unsigned long long y) { return ulonglong2{x, y}; }
MORVALEN_VT_QUAL ulonglong3 make_ulonglong3(unsigned long long x, unsigned long long y, unsigned long long z) { return ulonglong3{x, y, z}; }
MORVALEN_VT_QUAL ulonglong4 make_ulonglong4(unsigned long long x, unsigned long long y, unsigned long long z, unsigned long long w) { return ulonglong4{x, y, z, w}; }
MORVALEN_VT_QUAL float1 make_float1(float x) { return float1{x}; }
MORVALEN_VT_QUAL float2 make_float2(float x, float y) { return float2{x, y}; }
// Fields are filled in x, y, z order, and an int or double argument is converted to float at the
// call.
MORVALEN_VT_QUAL float3 make_float3(float x, float y, float z) { return float3{x, y, z}; }
MORVALEN_VT_QUAL float4 make_float4(float x, float y, float z, float w) { return float4{x, y, z, w}; }
MORVALEN_VT_QUAL double1 make_double1(double x) { return double1{x}; }
MORVALEN_VT_QUAL double2 make_double2(double x, double y) { return double2{x, y}; }
MORVALEN_VT_QUAL double3 make_double3(double x, double y, double z) { return double3{x, y, z}; }
MORVALEN_VT_QUAL double4 make_double4(double x, double y, double z, double w) { return double4{x, y, z, w}; }

// dim3: a uint3 with every unset dimension 1.
struct dim3 {
  // Kept as three separate unsigned fields, so a product such as x * y * z is computed in 32 bits
  // unless the caller widens it.
  unsigned int x, y, z;
  // Not explicit, so a plain integer works where a grid or block size is expected: dim3(5) is 5 by
  // 1 by 1. Only omitted arguments become 1; an explicit 0 stays 0, and a negative int turns into
  // a very large unsigned value.
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
  // Copies all three components as they are, so a zero in the uint3 is not raised to 1.
  constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
  // The implicit way back, for code that takes a uint3; together with the constructor above it
  // makes the round trip lossless.
  constexpr operator uint3() const { return uint3{x, y, z}; }
};

#undef MORVALEN_VT_QUAL
