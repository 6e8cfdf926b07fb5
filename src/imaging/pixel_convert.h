#pragma once

#include "imaging/image.h"

namespace pictaro::imaging {

// The colour profile comes along when the samples keep their kind (grey or colour). Turning a
// grey picture with a profile into colour drops the profile: convert_to_srgb it first.

// 8-bit RGB: grey is copied into the three channels, 16-bit and float samples are reduced to
// 8 bits, alpha is dropped (colours stay as stored, not blended).
Image to_rgb8(const Image& image);
// 8-bit RGBA: missing alpha becomes opaque.
Image to_rgba8(const Image& image);
// 8 bits per channel, keeping the channel layout. An 8-bit image is returned as a copy.
Image to_8bit(const Image& image);

}  // namespace pictaro::imaging
