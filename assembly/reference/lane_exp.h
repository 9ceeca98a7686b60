// std::exp over arrays, four lanes at a time, with the very bits std::exp
// gives (see lane_exp_core.h for how and why that holds).
#pragma once

// y[k] = std::exp(x[k]) for k < n, bit for bit; x and y may be the same.
void exp_lanes(const double* x, double* y, int n);

// The two builds behind exp_lanes, for the tests: with AVX2 (only where the
// processor has it) and with the base x86-64 instructions.
void exp_lanes_avx2(const double* x, double* y, int n);
void exp_lanes_plain(const double* x, double* y, int n);
bool have_avx2();

constexpr int kLaneExpTableBits = 8;
constexpr int kLaneExpTableSize = 1 << kLaneExpTableBits;

// The table of 2^(i / 256) as pairs hi, lo (hi the value's rounding, hi + lo
// within 2^-105 of it), for the tests.
const double* lane_exp_table();
