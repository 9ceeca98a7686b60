// The picture tools' readers, chosen by the first byte: a Radiance picture
// (pfilt, pcomb), a stream of doubles of a size taken from the next bytes
// (pvalue), and pcomb's channel expression.
#include <array>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "pictools/pictools.h"

using pictools::PvalueArgs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Front front(data, size);
  const uint8_t choice = front.byte() % 3;
  if (choice == 0) {
    const fuzz::NamedBytes file(front.data(), front.size());
    RadiancePicture picture;
    pictools::read_picture(file.path(), picture);
  } else if (choice == 1) {
    PvalueArgs args;
    const uint8_t shape = front.byte();
    args.grey = (shape & 1) != 0;
    // Sizes up to 2^15 either way, negative ones included.
    // Low byte first, read in that order so that a kept input means the same
    // sizes whatever order a compiler evaluates operands in.
    auto little_16 = [&front] {
      const int low = front.byte();
      return static_cast<int16_t>(low | front.byte() << 8);
    };
    args.width = little_16();
    args.height = little_16();
    const fuzz::NamedBytes file(front.data(), front.size());
    args.input = file.path();
    RadiancePicture picture;
    pictools::read_values_picture(args, picture);
  } else {
    std::array<double, 3> factors{};
    pictools::parse_channel_factors(std::string(reinterpret_cast<const char*>(front.data()), front.size()),
                          factors);
  }
  return 0;
}
