// KerloApp: opens the graphical front end, bin/KerloApp below the current
// directory (not below the launcher's own folder), and waits until it ends.
// The launcher prints nothing, also when the front end cannot be started, and
// ends with status 0 whatever the front end's outcome; arguments are ignored.
#include "support/platform.h"

int main() {
  run_program({outside_program(".", "KerloApp")}, "", /*report_failures=*/false);
  return 0;
}
