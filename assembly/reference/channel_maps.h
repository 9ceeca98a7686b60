// Channel brightness maps: |0.5 - c| per pixel, c one normalised colour
// channel, smaller meaning better exposed in that channel. The per-channel
// selections pick each channel's exposure by them.
#pragma once

#include "assembly/reference/exposure.h"

// The map of one channel (BrightnessOf::Red, Green or Blue) of a 16-bit
// picture, by the truncating sample decode, as the luminance map is made.
// img_hdr->data has room for img->x * img->y doubles; no picture, or none of
// its pixels, no change.
void CalculateBrightnessHDR_channel(const PPMImage* img, BrightnessOf channel, BRTImage* img_hdr);

inline void CalculateBrightnessHDR_R(const PPMImage* img, BRTImage* img_hdr) {
  CalculateBrightnessHDR_channel(img, BrightnessOf::Red, img_hdr);
}
inline void CalculateBrightnessHDR_G(const PPMImage* img, BRTImage* img_hdr) {
  CalculateBrightnessHDR_channel(img, BrightnessOf::Green, img_hdr);
}
inline void CalculateBrightnessHDR_B(const PPMImage* img, BRTImage* img_hdr) {
  CalculateBrightnessHDR_channel(img, BrightnessOf::Blue, img_hdr);
}
