#pragma once

// What a conversion that keeps metadata carries over, and the sentence that tells the user what
// the written file holds ("kept Exif, XMP and colour profile; location removed").

#include <cstdint>
#include <string>
#include <vector>

#include "convert/options.h"
#include "imaging/codecs.h"
#include "imaging/metadata.h"

namespace pictaro::convert {

constexpr bool keeps_metadata(MetadataChoice choice) { return choice != MetadataChoice::strip; }

// The source's blocks as the conversion found them.
struct SourceMetadata {
  imaging::MetadataBlocks blocks;
  bool unreadable = false;  // the file's metadata could not be taken apart
};

// Reads the blocks of the input file (its decoder chosen by the extension, as for its pixels).
SourceMetadata read_source_metadata(const std::string& input_path);

// The Exif and XMP an output of the format gets, edited for a picture of the given size.
struct MetadataPlan {
  imaging::ExifXmp blocks;
  bool location_removed = false;
  std::vector<std::string> left_out;  // "XMP left out: too large for JPEG"
};

MetadataPlan plan_metadata(const SourceMetadata& source, MetadataChoice choice, OutputFormat format,
                           std::uint32_t width, std::uint32_t height);

// The outcome sentence: what the written file holds (as read back from it), whether the
// location went, and what was left out and why.
std::string describe_kept(const imaging::MetadataBlocks& written, const SourceMetadata& source,
                          const MetadataPlan& plan, MetadataChoice choice);

// The sentence for outputs that hold no metadata at all (BMP, SVG).
std::string nothing_kept(OutputFormat format);

}  // namespace pictaro::convert
