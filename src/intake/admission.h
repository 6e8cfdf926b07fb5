#pragma once

// The gate every source picture passes before anything is done with it: cheap metadata checks
// first, then a header probe for the pixel count, then the full decode. The file is opened once
// for the probe and the decode together.

#include <cstdint>
#include <optional>
#include <string>

#include "imaging/codecs.h"
#include "imaging/image.h"
#include "imaging/image_error.h"

namespace pictaro::intake {

// A file of exactly this many bytes is still admitted.
constexpr std::uint64_t MAX_INPUT_BYTES = 209'715'200;
// width x height, in 64 bits, must not exceed this.
constexpr std::uint64_t MAX_INPUT_PIXELS = 60'000'000;

// Whether the path's name ends in one of the accepted extensions; the file is not looked at.
bool has_supported_extension(const std::string& path);

// Regular file (not_a_file), size (too_large) and extension (unsupported_format); reads no byte
// of content.
imaging::ImageStatus check_input_file(const std::string& path);

// A source picture that passed check_input_file, held open: its header and its pixels are read
// through that one opening, which is checked again (regular file, size) in case the name was
// given to another file after the check.
class SourcePicture {
 public:
  static imaging::ImageResult<SourcePicture> open(const std::string& path);

  // The size of the file that was opened.
  std::uint64_t file_bytes() const { return file_.size(); }
  // The picture's size from its header, read by the parser its content's signature selects (a
  // file whose name lies about its format is still measured); no pixel is decoded and the
  // pixel limit is not applied. Read once, however often asked.
  imaging::ImageResult<imaging::ImageSize> size();
  // The pixel limit on the header's size, then the full decode with the decoder the extension
  // selects, whatever the signature said; the limit holds for what was decoded too. The decoder
  // gives up when the control (if any) is cancelled.
  imaging::ImageResult<imaging::Image> decode(const JobControl* control = nullptr);

 private:
  SourcePicture(imaging::ImageFile file, imaging::ImageFormat by_extension)
      : file_(std::move(file)), by_extension_(by_extension) {}

  imaging::ImageFile file_;
  imaging::ImageFormat by_extension_;
  std::optional<imaging::ImageResult<imaging::ImageSize>> size_;
};

// SourcePicture::open, then its size.
imaging::ImageResult<imaging::ImageSize> probe_input_size(const std::string& path);

// SourcePicture::open, then its decode.
imaging::ImageResult<imaging::Image> load_input_image(const std::string& path,
                                                      const JobControl* control = nullptr);

}  // namespace pictaro::intake
