// Correlated colour temperature by Robertson's method, and the row of the
// colour table that a temperature selects.
#pragma once

#include <cstddef>

// One of Robertson's isotemperature lines: the CIE 1960 chromaticity (u, v)
// at which it meets the Planckian locus, and its slope t.
struct UVT {
  double u;
  double v;
  double t;
};

// The 31 lines from 0 to 600 mired: reciprocal temperatures in 1/K, and the
// lines themselves, entry i of one belonging to entry i of the other.
extern const double rt[31];
extern const UVT uvt[31];

// Temperature in kelvin of the tristimulus values xyz[0..2] = X, Y, Z, or
// -1.0 when no pair of lines brackets the chromaticity (below 1666.7 K) or
// all three values are below 1e-20.
float XYZtoCorColorTemp(const double xyz[3]);

// Rows of the colour table "cctlib.bin": one a kelvin, 0 to 39999.
constexpr int kTemperatureRows = 40000;
constexpr int kLowestTemperatureRow = 36;

// Row k of temperature t: the whole kelvin of |t|, held within 36..39999;
// a NaN (and so the failure value -1.0 and anything below 36 K) gives 36.
int temperature_row(float t);

// The temperature rows of n pixels given as separate X, Y and Z lists: the
// same as temperature_row(XYZtoCorColorTemp(...)) a pixel, in one call.
void temperature_rows(const double* x, const double* y, const double* z, size_t n, int* rows);
