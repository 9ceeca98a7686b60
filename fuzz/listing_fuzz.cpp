// The metadata listing rules: every line of a converter's listing, split into
// words as the probe splits it, under each raw extension and both rule sets.
#include <cstdint>
#include <string>

#include "assembly/reference/exif.h"
#include "support/numtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string listing(reinterpret_cast<const char*>(data), size);
  for (const char* extension : {"CR2", "NEF", "CRW", "DNG", "JPG"}) {
    for (ListingRules rules : {ListingRules::WithMultipliers, ListingRules::WithoutMultipliers}) {
      ExifTexts texts;
      size_t start = 0;
      while (start <= listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        apply_listing_line(split_string(listing.substr(start, end - start)), extension, texts, rules);
        start = end + 1;
      }
    }
  }
  return 0;
}
