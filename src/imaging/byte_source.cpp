#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "common/text.h"
#include "imaging/codec_support.h"

namespace pictaro::imaging::detail {

std::size_t MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t count = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
  // An empty read may come with no buffer at all (libheif's reader asks for none at times), and
  // memcpy may not be handed a null pointer even for zero bytes.
  if (count == 0) return 0;
  std::memcpy(out.data(), bytes_.data() + offset, count);
  return count;
}

ImageResult<FileSource> FileSource::open(const std::filesystem::path& path) {
  // Opening a FIFO for reading would wait for a writer, forever; a non-blocking open returns at
  // once, and what was opened (not what the name pointed to a moment ago) must be a regular
  // file. The size is that of the open file too.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    const auto kind = error == ENOENT || error == ENOTDIR ? ImageErrorKind::not_a_file
                                                          : ImageErrorKind::read_failed;
    return fail(kind, os_message(error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(ImageErrorKind::read_failed, os_message(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(ImageErrorKind::not_a_file, "not a regular file");
  }
  FileSource source;
  source.file_.reset(::fdopen(fd, "rb"));
  if (!source.file_) {
    const int error = errno;
    ::close(fd);
    return fail(ImageErrorKind::read_failed, os_message(error));
  }
  source.size_ = static_cast<std::uint64_t>(info.st_size);
  return source;
}

std::size_t FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= size_ || offset > std::uint64_t{std::numeric_limits<long>::max()}) return 0;
  if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0) return 0;
  return std::fread(out.data(), 1, out.size(), file_.get());
}

ImageResult<PixelVector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  auto source = FileSource::open(path);
  if (!source) return fail(std::move(source.error()));
  return read_whole_file(*source);
}

ImageResult<PixelVector<std::uint8_t>> read_whole_file(FileSource& source) {
  if (source.size() > std::numeric_limits<std::size_t>::max() / 2) {
    return fail(ImageErrorKind::too_large, "file is too large to read into memory");
  }
  PixelVector<std::uint8_t> bytes;
  try {
    bytes.resize(source.size());
  } catch (const std::bad_alloc&) {
    return fail(ImageErrorKind::too_large, "not enough memory to read the file");
  }
  const std::size_t got = source.read_at(0, bytes);
  if (got != bytes.size()) return fail(ImageErrorKind::read_failed, "cannot read the whole file");
  return bytes;
}

ImageStatus check_decode_allocation(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                    SampleType type) {
  const std::uint64_t bytes = decoded_bytes(width, height, layout, type);
  if (bytes == 0 && width != 0 && height != 0) {
    return fail(ImageErrorKind::too_large, "image dimensions are too large to decode");
  }
  if (bytes > DECODE_ALLOCATION_LIMIT) {
    return fail(ImageErrorKind::too_large, "image of " + std::to_string(width) + " x " +
                                               std::to_string(height) + " pixels needs " +
                                               std::to_string(bytes) +
                                               " bytes, over the 512 MiB decoding limit");
  }
  return {};
}

Status check_nonempty(std::uint32_t width, std::uint32_t height, std::string_view format_name) {
  if (width == 0 || height == 0) {
    return fail(std::string(format_name) + " image has zero width or height");
  }
  return {};
}

void ErrorText::set(const char* message) {
  std::snprintf(text, sizeof text, "%s", message ? message : "unknown error");
}

}  // namespace pictaro::imaging::detail
