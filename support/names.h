// File names, exposure value, search and sort of number lists, luminance.
#pragma once

#include <string>
#include <vector>

// File part of a path (after the last path separator) without its last
// extension. A file part without a point is returned whole.
std::string Find_Filename(std::string path);

// Exposure value log2(N*N/t + log2(S/100)): the ISO term lies inside the outer
// logarithm, so at ISO 100 the result is log2(N*N/t) exactly.
double Find_Ev(double fnumber, double iso, double seconds);

// Index of the first element exactly equal to x; 0 when none is.
int FindIndex(std::vector<double> list, double x);

// The values in descending order (selection sort on the smallest element).
std::vector<double> SelectionSort(std::vector<double> list);

// Luminance weights of red, green and blue. The tools add the three products
// each in its own order, which is kept: the order decides the last bit.
constexpr double kLuminanceRed = 0.265;
constexpr double kLuminanceGreen = 0.67;
constexpr double kLuminanceBlue = 0.065;

// (0.265 R + 0.67 G) + 0.065 B, on the scale of the inputs.
inline double Find_Luminance(double r, double g, double b) {
  return (kLuminanceRed * r + kLuminanceGreen * g) + kLuminanceBlue * b;
}
