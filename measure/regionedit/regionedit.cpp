// regionedit: edits a region of a raw triple file, as the front end asks.
#include "measure/common/regionedit_run.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  RegioneditArgs args;
  if (!parse_regionedit_args(argc, argv, &args)) {
    print_usage(kRegioneditBanner);
    return 0;
  }
  return run_regionedit(args);
}
