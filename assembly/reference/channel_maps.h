// Channel brightness maps: |0.5 - c| per pixel, c one normalised colour
// channel, smaller meaning better exposed in that channel. The per-channel
// selections pick each channel's exposure by them. The 16-bit form decodes by
// the truncating sample decode, as the luminance map does; the 8-bit form by
// byte / 255. img_hdr->data has room for img->x * img->y doubles; no picture,
// or none of its pixels, no change.
#pragma once

#include "assembly/reference/exposure.h"

// The map of one channel: BrightnessOf::Red, Green or Blue.
void CalculateBrightnessHDR_channel(const PPMImage* img, BrightnessOf channel, BRTImage* img_hdr);
void CalculateBrightnessHDR_channel(const PPMImage_eight* img, BrightnessOf channel,
                                    BRTImage* img_hdr);

template <typename Picture>
void CalculateBrightnessHDR_R(const Picture* img, BRTImage* img_hdr) {
  CalculateBrightnessHDR_channel(img, BrightnessOf::Red, img_hdr);
}
template <typename Picture>
void CalculateBrightnessHDR_G(const Picture* img, BRTImage* img_hdr) {
  CalculateBrightnessHDR_channel(img, BrightnessOf::Green, img_hdr);
}
template <typename Picture>
void CalculateBrightnessHDR_B(const Picture* img, BRTImage* img_hdr) {
  CalculateBrightnessHDR_channel(img, BrightnessOf::Blue, img_hdr);
}
