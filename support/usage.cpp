/*
 * Flushes the banner to standard error before the fixed lines go to standard output, so it comes
 * out first.
 */
#include "support/usage.h"

#include <cstdio>

void print_usage(const char* banner) {
  std::fputs(banner, stderr);
  std::fflush(stderr);
  std::fputs("To use this program, it is recommended to use the Kerlo interface.\n", stdout);
  std::fputs("\n", stdout);
  std::fputs("For more information please check " KERLO_INFO_URL "\n", stdout);
  std::fflush(stdout);
}
