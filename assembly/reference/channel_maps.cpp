#include "assembly/reference/channel_maps.h"

#include <cstdint>

void CalculateBrightnessHDR_channel(const PPMImage* img, BrightnessOf channel, BRTImage* img_hdr) {
  if (img == nullptr || img->x <= 0 || img->y <= 0) return;
  fill_brightness_map(img->data, static_cast<int64_t>(img->x) * img->y, 2, &sample_decode_trunc,
                      channel, img_hdr->data);
}
