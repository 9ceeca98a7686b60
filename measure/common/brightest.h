// What brightpick decides per pixel: which input wins, and which progress
// marks are due.
#pragma once

#include <cstdint>

// Index of the input with the largest luminance: luminance[0..n-1] are the
// inputs' values at one pixel. Only a strictly larger value wins, so of equal
// values the first input wins and a NaN never does (a NaN in input 0 keeps
// input 0). n must be at least 1.
int brightest_input(const double* luminance, int n);

// Progress of pixel p of count: when p is the last pixel the pending mark is
// due; then, when floor(100 p / count) equals the mark, it is due and the mark
// advances by 5. The due marks go to marks[] in print order; returns how many
// (0, 1 or 2). Exact for every picture size.
int progress_marks(int64_t p, int64_t count, int* mark, int marks[2]);
