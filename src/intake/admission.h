#pragma once

// The gate every source picture passes before anything is done with it: cheap metadata checks
// first, then a header probe for the pixel count, then the full decode.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "imaging/codecs.h"
#include "imaging/image.h"

namespace pictaro::intake {

// A file of exactly this many bytes is still admitted.
constexpr std::uint64_t MAX_INPUT_BYTES = 209'715'200;
// width x height, in 64 bits, must not exceed this.
constexpr std::uint64_t MAX_INPUT_PIXELS = 60'000'000;

// Whether the path's name ends in one of the accepted extensions; the file is not looked at.
bool has_supported_extension(const std::string& path);

// Regular file, size and extension; reads no byte of content.
Status check_input_file(const std::string& path);

// check_input_file, then the picture's size from its header, read by the parser its content's
// signature selects; no pixel is decoded and the pixel limit is not applied.
Result<imaging::ImageSize> probe_input_size(const std::string& path);

// check_input_file, the header probe with the pixel limit, then the full decode with the
// decoder the extension selects, which gives up when the control (if any) is cancelled.
Result<imaging::Image> load_input_image(const std::string& path,
                                        const JobControl* control = nullptr);

}  // namespace pictaro::intake
