#pragma once

// A picture's descriptive metadata: its Exif and XMP blocks and its colour profile, read from a
// file, edited for a converted copy, and handed to the encoders. Reading and editing go through
// exiv2; the encoders place the blocks themselves.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "imaging/codecs.h"

namespace pictaro::imaging {

// The blocks as a file holds them, untouched. A decoder of a format exiv2 cannot read hands
// these over itself.
struct MetadataBlocks {
  std::vector<std::uint8_t> exif;  // TIFF-structured Exif data, without the "Exif\0\0" header
  std::string xmp;                 // the XMP packet (XML text)
  std::vector<std::uint8_t> icc;   // the ICC colour profile

  bool empty() const { return exif.empty() && xmp.empty() && icc.empty(); }
};

// The blocks of a JPEG, PNG, WebP, TIFF, HEIC/AVIF or JPEG XL file (reading only its metadata);
// BMP and GIF files hold none. Fails with exiv2's (or the HEIF or JPEG XL reader's) description
// of a file it cannot take apart.
Result<MetadataBlocks> read_metadata(const std::filesystem::path& path, ImageFormat format);

struct MetadataEdit {
  bool remove_location = false;
  // The size of the picture the blocks will describe.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct EditedMetadata {
  ExifXmp blocks;
  bool location_removed = false;  // something about where the picture was taken was dropped
  bool exif_unreadable = false;   // the source's Exif could not be parsed and is left out
  bool xmp_unreadable = false;    // the same for its XMP
};

// Makes the source's Exif and XMP true of the converted picture: the orientation upright (the
// pixels were turned), the embedded thumbnail and any other picture's directories gone, the
// tags that describe the source file's own layout (strips, tiles, sample format) dropped, and
// the pixel dimensions set to the new size. With remove_location the GPS directory and the XMP
// location properties go too.
EditedMetadata edit_metadata(const MetadataBlocks& source, const MetadataEdit& edit);

}  // namespace pictaro::imaging
