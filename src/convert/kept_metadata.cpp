/*
 * Reads a source's metadata blocks, plans what an output keeps of them, and words the result for
 * the user. read_source_metadata picks a reader by file extension and marks a failed read as
 * unreadable. plan_metadata edits the blocks for the output's size and the location choice, drops
 * those too large for JPEG, and notes each loss. describe_kept builds one line from what was
 * written, the source and that plan.
 */
#include "convert/kept_metadata.h"

#include <filesystem>

namespace pictaro::convert {
namespace {

// "Exif", "Exif and XMP", "Exif, XMP and colour profile"
std::string spoken_list(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Only the last item is preceded by " and "; a single item gets no separator.
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

SourceMetadata read_source_metadata(const std::string& input_path) {
  SourceMetadata source;
  const auto format =
      imaging::format_from_extension(std::filesystem::path(input_path).extension().string());
  // An unrecognised extension returns empty blocks without the unreadable mark.
  if (!format) return source;
  auto blocks = imaging::read_metadata(input_path, *format);
  if (blocks) {
    source.blocks = std::move(*blocks);
  } else {
    source.unreadable = true;
  }
  return source;
}

MetadataPlan plan_metadata(const SourceMetadata& source, MetadataChoice choice, OutputFormat format,
                           std::uint32_t width, std::uint32_t height) {
  MetadataPlan plan;
  if (source.unreadable) plan.left_out.emplace_back("the source's metadata is unreadable");
  // Without Exif or XMP the plan's blocks stay empty, even when the source has a colour profile;
  // any unreadable note is kept.
  if (source.blocks.exif.empty() && source.blocks.xmp.empty()) return plan;
  imaging::EditedMetadata edited = imaging::edit_metadata(
      source.blocks, {choice == MetadataChoice::keep_no_location, width, height});
  plan.blocks = std::move(edited.blocks);
  plan.location_removed = edited.location_removed;
  if (edited.exif_unreadable) plan.left_out.emplace_back("Exif left out: unreadable");
  if (edited.xmp_unreadable) plan.left_out.emplace_back("XMP left out: unreadable");
  // A JPEG segment holds 64 KB; larger blocks would need splitting that few readers understand.
  if (format == OutputFormat::jpeg) {
    if (plan.blocks.exif.size() > imaging::JPEG_MAX_EXIF_BYTES) {
      plan.blocks.exif.clear();
      plan.left_out.emplace_back("Exif left out: too large for JPEG");
    }
    if (plan.blocks.xmp.size() > imaging::JPEG_MAX_XMP_BYTES) {
      plan.blocks.xmp.clear();
      plan.left_out.emplace_back("XMP left out: too large for JPEG");
    }
  }
  return plan;
}

std::string describe_kept(const imaging::MetadataBlocks& written, const SourceMetadata& source,
                          const MetadataPlan& plan, MetadataChoice choice) {
  std::vector<std::string> kept;
  if (!written.exif.empty()) kept.emplace_back("Exif");
  if (!written.xmp.empty()) kept.emplace_back("XMP");
  if (!written.icc.empty()) kept.emplace_back("colour profile");
  std::string text;
  if (!kept.empty()) {
    text = "kept " + spoken_list(kept);
  } else {
    // The line says "no metadata to keep" only when the source had no blocks and was read cleanly;
    // otherwise something existed or failed, and nothing of it survived.
    text = source.blocks.empty() && !source.unreadable ? "no metadata to keep" : "kept no metadata";
  }
  const bool had_descriptions = !source.blocks.exif.empty() || !source.blocks.xmp.empty();
  // The location remark appears only when the choice drops location and the source had Exif or XMP
  // to look in.
  if (choice == MetadataChoice::keep_no_location && had_descriptions) {
    text += plan.location_removed ? "; location removed" : "; no location to remove";
  }
  for (const std::string& note : plan.left_out) text += "; " + note;
  return text;
}

std::string nothing_kept(OutputFormat format) {
  if (format == OutputFormat::bmp)
    return "kept no metadata: BMP cannot hold Exif, XMP or a colour profile";
  return "kept no metadata: SVG results carry none";
}

}  // namespace pictaro::convert
