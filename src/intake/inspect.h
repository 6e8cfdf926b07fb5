#pragma once

#include <cstdint>
#include <string>

#include "imaging/image_error.h"

namespace pictaro::intake {

// What the page learns about a source picture before converting it.
struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t size_bytes = 0;
  std::string preview_data_url;
};

// The inspection job: admit and decode the file, read its size, make its preview.
imaging::ImageResult<ImageInfo> inspect_file(const std::string& path);

}  // namespace pictaro::intake
