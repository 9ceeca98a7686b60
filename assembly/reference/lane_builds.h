// The AVX2 build of a region of vector code, made beside its plain build:
// the region between LANES_AVX2_BEGIN and LANES_AVX2_END is compiled for
// AVX2 (without fused multiply-add), the rest of the file for plain x86-64.
// clang takes a region's instruction set through a pragma of its own.
#pragma once

#if defined(__clang__)
#define LANES_AVX2_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define LANES_AVX2_END _Pragma("clang attribute pop")
#else
#define LANES_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define LANES_AVX2_END _Pragma("GCC pop_options")
#endif
