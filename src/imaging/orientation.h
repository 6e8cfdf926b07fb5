#pragma once

// Internal to the image library: the Exif orientation of a picture and the turn that makes it
// upright. Cameras and phones store the sensor's rows as they came and only tag the picture
// with the way it should be shown; the decoders apply that tag, so nothing after them ever
// sees a picture lying on its side.

#include <cstdint>
#include <span>

#include "common/result.h"
#include "imaging/image.h"

namespace pictaro::imaging::detail {

// The Exif orientation values: 1 is upright, 2 to 4 are mirrors and the half turn, 5 to 8 are
// stored with rows and columns exchanged.
constexpr int ORIENTATION_UPRIGHT = 1;

constexpr bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The Orientation tag of the first image directory of an Exif block: the TIFF-structured data
// itself, or that data behind the "Exif\0\0" header (as JPEG and some WebP files hold it).
// Read with libexif; 1 when the block is unreadable or holds no valid value (1 to 8). Fails only
// when libexif cannot be loaded.
Result<int> exif_orientation(std::span<const std::uint8_t> exif);

// The picture as it should be shown, given the orientation it was stored with. Mirrors and
// the half turn work in place; the other four need a second buffer for the turned picture.
// Values outside 1..8 leave the picture as it is.
Image apply_orientation(Image image, int orientation);

}  // namespace pictaro::imaging::detail
