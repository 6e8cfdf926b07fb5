#pragma once

// Small files made on the spot for the intake tests, in a folder of their own per test.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/image.h"
#include "scratch_folder.h"

namespace pictaro::intake::testing {

class TempFolder : public ::testing::Test {
 public:
  std::string path(const std::string& name) const { return folder_.file(name); }

  std::string write_bytes(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    EXPECT_TRUE(folder_.save(name, bytes)) << "cannot write " << path(name);
    return path(name);
  }

  // A file of the given size whose content is a hole: costs no disk space.
  std::string write_sparse(const std::string& name, std::uintmax_t size) const {
    { std::ofstream touch(path(name), std::ios::binary); }
    std::filesystem::resize_file(path(name), size);
    return path(name);
  }

  const test_support::ScratchFolder folder_{"pictaro_intake"};
};

// An RGB picture with a different colour in every pixel, so scaling and encoding show.
inline imaging::Image gradient(std::uint32_t width, std::uint32_t height,
                               imaging::ChannelLayout layout = imaging::ChannelLayout::rgb) {
  imaging::Image image(width, height, layout, imaging::SampleType::u8);
  auto samples = image.samples<std::uint8_t>();
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
  return image;
}

inline std::vector<std::uint8_t> png_bytes(const imaging::Image& image) {
  imaging::MemorySink sink;
  EXPECT_TRUE(imaging::encode_png(image, sink));
  return sink.data;
}

inline std::vector<std::uint8_t> jpeg_bytes(const imaging::Image& rgb8) {
  imaging::MemorySink sink;
  EXPECT_TRUE(imaging::encode_jpeg(rgb8, sink, 90));
  return sink.data;
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG that claims width x height (8-bit grey) but holds no pixel data: only the signature,
// the header chunk and the end chunk. The size probe reads it; a full decode cannot.
inline std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = bytes.size();
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    put32(crc32(bytes.data() + start, bytes.size() - start));
  };
  std::vector<std::uint8_t> header;
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      header.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  header.insert(header.end(), {8, 0, 0, 0, 0});  // depth 8, grey, deflate, adaptive, no interlace
  chunk("IHDR", header);
  chunk("IEND", {});
  return bytes;
}

}  // namespace pictaro::intake::testing
