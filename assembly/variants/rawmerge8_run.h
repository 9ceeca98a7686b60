// rawmerge8: rawmerge's command line, numbers and merge modes on 8-bit
// converted exposures (the 8-bit intake), ending without white balance.
#pragma once

#include "assembly/reference/driver.h"

int run_rawmerge8(const RawmergeArgs& args);
