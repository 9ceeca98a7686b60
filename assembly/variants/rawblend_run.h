// rawblend and rawblend8: exposure groups (rank, channel factors and scale
// factor on the command line) merged by the per-channel logistic blend
// ("True") or the logistic blend with the groups' scale factors ("False").
// rawblend takes in 16-bit exposures as rawmerge does and white-balances its
// resized results; rawblend8 takes them in as rawmerge8 does and does not.
#pragma once

#include "assembly/reference/groups.h"

int run_rawblend(const GroupArgs& args);
int run_rawblend8(const GroupArgs& args);
