#pragma once

// The metadata a picture file carries beside its pixels, as the file stores it, for whatever
// copies it into another file. Decoding never needs it: decoders apply what bears on the
// pixels (orientation, colour profile) themselves.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/result.h"
#include "imaging/codecs.h"

namespace pictaro::imaging {

// Each block empty when the file has none.
struct EmbeddedMetadata {
  // The Exif data in its TIFF structure, from its byte-order mark ("II*\0" or "MM\0*") on: what
  // a PNG eXIf chunk or a WebP EXIF chunk holds, and a JPEG APP1 segment after "Exif\0\0".
  std::vector<std::uint8_t> exif;
  // The XMP packet, XML text as stored.
  std::vector<std::uint8_t> xmp;
  // The ICC profile the file embeds, byte for byte, sRGB ones included. A colour space given
  // only as code points (HEIF's nclx, JPEG XL's enumerated spaces) is no profile here: the
  // decoded picture carries one built from them when it is not sRGB.
  std::vector<std::uint8_t> icc;
};

// Reads HEIC/AVIF (the primary picture's blocks) and JPEG XL files; other formats give empty
// blocks for now. Fails when the file cannot be read or parsed at all.
Result<EmbeddedMetadata> read_embedded_metadata(std::span<const std::uint8_t> bytes,
                                                ImageFormat format);
Result<EmbeddedMetadata> read_embedded_metadata(const std::filesystem::path& path,
                                                ImageFormat format);

}  // namespace pictaro::imaging
