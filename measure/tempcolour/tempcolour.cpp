// tempcolour: a false-colour map of a picture's correlated colour temperature.
#include "measure/common/temperature_tools.h"
#include "support/usage.h"

int main(int argc, char** argv) {
  TemperatureArgs args;
  if (!parse_temperature_args(argc, argv, &args)) {
    print_usage(kTemperatureBanner);
    return 0;
  }
  return run_tempcolour(args);
}
