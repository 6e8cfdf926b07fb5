#pragma once

// Internal to the image library: the byte sources the codecs read from, the allocation check
// every decoder runs before it takes pixel memory, and little helpers for binary headers.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "imaging/image.h"
#include "imaging/image_error.h"
#include "imaging/pixel_buffer.h"

namespace pictaro::imaging::detail {

// Random-access reads, so that header probes can skip over long metadata without reading it.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Copies up to out.size() bytes starting at offset; returns how many were available.
  virtual std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  static ImageResult<FileSource> open(const std::filesystem::path& path);
  std::uint64_t size() const override { return size_; }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::uint64_t size_ = 0;
};

// The whole file in memory; the decoders work on spans.
ImageResult<PixelVector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);
ImageResult<PixelVector<std::uint8_t>> read_whole_file(FileSource& source);

// Refuses (too_large), before any allocation, a picture whose samples would exceed the decode
// limit.
ImageStatus check_decode_allocation(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                    SampleType type);

// Refuses a zero width or height with a message naming the format.
Status check_nonempty(std::uint32_t width, std::uint32_t height, std::string_view format_name);

inline std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
inline std::uint16_t load_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// A short message buffer that C-style error callbacks can fill without allocating.
struct ErrorText {
  char text[200] = {};
  void set(const char* message);
};

}  // namespace pictaro::imaging::detail
