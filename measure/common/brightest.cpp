#include "measure/common/brightest.h"

int brightest_input(const double* luminance, int n) {
  int winner = 0;
  double best = luminance[0];
  for (int i = 1; i < n; ++i) {
    if (luminance[i] > best) {
      best = luminance[i];
      winner = i;
    }
  }
  return winner;
}

int progress_marks(int64_t p, int64_t count, int* mark, int marks[2]) {
  int due = 0;
  if (p == count - 1) marks[due++] = *mark;
  // 100 p fits in 64 bits for any picture that fits in memory.
  if ((100 * p) / count == *mark) {
    marks[due++] = *mark;
    *mark += 5;
  }
  return due;
}
