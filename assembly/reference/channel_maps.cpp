/*
 * Hands both picture forms to picture_brightness_map, which gets 2 or 1 bytes per sample and the
 * decode that fits.
 */
#include "assembly/reference/channel_maps.h"

void CalculateBrightnessHDR_channel(const PPMImage* img, BrightnessOf channel, BRTImage* img_hdr) {
  picture_brightness_map(img, 2, &sample_decode_trunc, channel, img_hdr);
}

void CalculateBrightnessHDR_channel(const PPMImage_eight* img, BrightnessOf channel,
                                    BRTImage* img_hdr) {
  picture_brightness_map(img, 1, &sample_decode_eight, channel, img_hdr);
}
