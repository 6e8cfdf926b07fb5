#include "intake/admission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "imaging/codecs.h"

namespace pictaro::intake {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view NOT_A_FILE = "Input file doesn't exist or isn't a regular file.";
constexpr std::string_view TOO_LARGE = "File is over the 200 MB safety limit.";
constexpr std::string_view UNSUPPORTED =
    "Supported input: PNG, JPG, WebP, BMP, GIF, TIFF, HEIC, AVIF or JPEG XL.";
constexpr std::string_view TOO_MANY_PIXELS = "Image dimensions exceed the safe 60-megapixel limit.";

constexpr std::array<std::string_view, 12> SUPPORTED_EXTENSIONS = {
    "png", "jpg", "jpeg", "webp", "bmp", "gif", "tif", "tiff", "heic", "heif", "avif", "jxl"};

// Enough for every signature we recognise (a HEIF file type box with its brands is the longest).
constexpr std::size_t PROBE_BYTES = imaging::SNIFF_BYTES;
constexpr std::size_t READ_BUFFER_BYTES = 8192;

std::string os_message(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The text after the last dot of the final path component. A name without a dot, or whose only
// dot leads it (".png"), has none; "photo." has an empty one.
std::optional<std::string> extension_of(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Only the ASCII letters are folded: the list is ASCII, so any other byte cannot match anyway.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<std::string> supported_extension(const std::string& path) {
  auto extension = extension_of(path);
  if (!extension) return std::nullopt;
  std::string lowered = ascii_lower(std::move(*extension));
  for (std::string_view known : SUPPORTED_EXTENSIONS) {
    if (lowered == known) return lowered;
  }
  return std::nullopt;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads the first bytes of the file through a buffered reader; they pick the header parser.
// The file may have been swapped since admission: the open does not wait (a FIFO would wait for
// a writer forever) and what was opened must still be a regular file.
Result<std::vector<std::uint8_t>> read_signature(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(os_message(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(std::string(NOT_A_FILE));
  }
  File file(::fdopen(fd, "rb"));
  if (!file) {
    const int error = errno;
    ::close(fd);
    return fail(os_message(error));
  }
  std::setvbuf(file.get(), nullptr, _IOFBF, READ_BUFFER_BYTES);
  std::vector<std::uint8_t> bytes(PROBE_BYTES);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (got < bytes.size() && std::ferror(file.get())) return fail(os_message(errno));
  bytes.resize(got);
  return bytes;
}

bool within_pixel_limit(std::uint32_t width, std::uint32_t height) {
  return width != 0 && height != 0 && std::uint64_t{width} * height <= MAX_INPUT_PIXELS;
}

}  // namespace

bool has_supported_extension(const std::string& path) {
  return supported_extension(path).has_value();
}

Status check_input_file(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return fail(std::string(NOT_A_FILE));

  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return fail("Cannot read input: " + error.message());
  if (size > MAX_INPUT_BYTES) return fail(std::string(TOO_LARGE));

  if (!supported_extension(path)) return fail(std::string(UNSUPPORTED));
  return {};
}

Result<imaging::ImageSize> probe_input_size(const std::string& path) {
  if (auto admitted = check_input_file(path); !admitted) return fail(admitted.error());

  const auto by_extension = imaging::format_from_extension(*supported_extension(path));
  if (!by_extension) return fail(std::string(UNSUPPORTED));

  // The content's signature decides which header parser reads the size; a file whose name
  // lies about its format is still measured before anything large is allocated.
  auto signature = read_signature(path);
  if (!signature) return fail(signature.error());
  const imaging::ImageFormat probed = imaging::sniff_format(*signature).value_or(*by_extension);

  auto size = imaging::read_image_size(path, probed);
  if (!size) return fail("Invalid picture: " + size.error());
  return size;
}

Result<imaging::Image> load_input_image(const std::string& path, const JobControl* control) {
  auto size = probe_input_size(path);
  if (!size) return fail(std::move(size.error()));
  if (!within_pixel_limit(size->width, size->height)) return fail(std::string(TOO_MANY_PIXELS));

  // The decoder is the one the extension names, whatever the probe found.
  const auto by_extension = imaging::format_from_extension(*supported_extension(path));
  if (!by_extension) return fail(std::string(UNSUPPORTED));
  auto image = imaging::decode_image(path, *by_extension, control);
  if (!image) return fail("Image decoder error: " + image.error());
  // The file may have been replaced since the probe; the limit holds for what was decoded too.
  if (!within_pixel_limit(image->width(), image->height()))
    return fail(std::string(TOO_MANY_PIXELS));
  return image;
}

}  // namespace pictaro::intake
