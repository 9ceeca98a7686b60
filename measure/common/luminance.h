// Luminance as the measuring tools weigh it: the Find_Luminance weights with
// the products added green first, (0.67 G + 0.265 R) + 0.065 B. The order
// changes the last bit against Find_Luminance, and stored results rely on it.
#pragma once

inline double luminance_grb(double r, double g, double b) {
  return (0.67 * g + 0.265 * r) + 0.065 * b;
}
