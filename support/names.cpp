/*
 * Small helpers without shared state: they cut a file name from a path, compute an exposure value
 * and search or sort number lists passed by value.
 */
#include "support/names.h"

#include <cmath>

#include "support/platform.h"

std::string Find_Filename(std::string path) {
  size_t slash = path.rfind(kPathSeparator);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t point = file.rfind('.');
  return point == std::string::npos ? file : file.substr(0, point);
}

double Find_Ev(double fnumber, double iso, double seconds) {
  double q = fnumber * fnumber / seconds;
  double iso_term = std::log(iso / 100.0) / std::log(2.0);
  return std::log(q + iso_term) / std::log(2.0);
}

int FindIndex(std::vector<double> list, double x) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == x) return static_cast<int>(i);
  }
  return 0;
}

std::vector<double> SelectionSort(std::vector<double> list) {
  size_t n = list.size();
  // Also keeps n - 1 from wrapping round for an empty list, since size_t is unsigned.
  if (n <= 1) return list;
  for (size_t last = n - 1; last >= 1; --last) {
    size_t m = 0;
    for (size_t i = 1; i <= last; ++i) {
      if (list[i] < list[m]) m = i;
    }
    // The smallest of the first last + 1 values goes to the back: {10.3, 12.6, 9.1} keeps 9.1
    // last, then swaps 10.3 behind 12.6.
    std::swap(list[m], list[last]);
  }
  return list;
}
