/*
 * Admits a source picture in stages. check_input_file judges only the path and its metadata:
 * regular file, byte size and extension, without reading content. SourcePicture::open repeats that
 * check, chooses the format from the extension, opens the file once and checks the opened file's
 * kind and size again. size() reads the header through the format that the content's signature
 * selects and stores the outcome, errors included. decode applies the pixel limit to that header
 * size, decodes with the extension's decoder, then applies the limit again to the decoded picture.
 */
#include "intake/admission.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/text.h"
#include "imaging/codecs.h"

namespace pictaro::intake {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view NOT_A_FILE = "Input file doesn't exist or isn't a regular file.";
constexpr std::string_view TOO_LARGE = "File is over the 200 MB safety limit.";
constexpr std::string_view UNSUPPORTED =
    "Supported input: PNG, JPG, WebP, BMP, GIF, TIFF, HEIC, AVIF or JPEG XL.";
constexpr std::string_view TOO_MANY_PIXELS = "Image dimensions exceed the safe 60-megapixel limit.";

// Entries are compared after ASCII lowering, so each must be lowercase. Pairs such as "jpg"/"jpeg"
// and "tif"/"tiff" are separate spellings of one format.
constexpr std::array<std::string_view, 12> SUPPORTED_EXTENSIONS = {
    "png", "jpg", "jpeg", "webp", "bmp", "gif", "tif", "tiff", "heic", "heif", "avif", "jxl"};

using imaging::ImageErrorKind;

// The text after the last dot of the final path component. A name without a dot, or whose only
// dot leads it (".png"), has none; "photo." has an empty one.
std::optional<std::string> extension_of(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> supported_extension(const std::string& path) {
  auto extension = extension_of(path);
  if (!extension) return std::nullopt;
  // Matching ignores ASCII case: "Photo.PNG" yields "png". The lowered form is what
  // format_from_extension receives.
  std::string lowered = ascii_lower(std::move(*extension));
  for (std::string_view known : SUPPORTED_EXTENSIONS) {
    if (lowered == known) return lowered;
  }
  return std::nullopt;
}

bool within_pixel_limit(std::uint32_t width, std::uint32_t height) {
  // The product is taken in 64 bits so that large sides cannot wrap. 8000 x 7500 = 60,000,000 is
  // admitted; 8000 x 7501 = 60,008,000 is refused. A zero side is refused too.
  return width != 0 && height != 0 && std::uint64_t{width} * height <= MAX_INPUT_PIXELS;
}

}  // namespace

bool has_supported_extension(const std::string& path) {
  return supported_extension(path).has_value();
}

imaging::ImageStatus check_input_file(const std::string& path) {
  std::error_code error;
  // The error_code overloads report failure instead of throwing, so a missing path ends up as
  // not_a_file. fs::status follows symlinks, so a link to a regular file passes.
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status))
    return fail(ImageErrorKind::not_a_file, std::string(NOT_A_FILE));

  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return fail(ImageErrorKind::read_failed, "Cannot read input: " + error.message());
  // Size is checked before the extension, so an oversized file with an unknown name reports
  // too_large.
  if (size > MAX_INPUT_BYTES) return fail(ImageErrorKind::too_large, std::string(TOO_LARGE));

  if (!supported_extension(path))
    return fail(ImageErrorKind::unsupported_format, std::string(UNSUPPORTED));
  return {};
}

imaging::ImageResult<SourcePicture> SourcePicture::open(const std::string& path) {
  if (auto admitted = check_input_file(path); !admitted) return fail(std::move(admitted.error()));
  // The extension depends only on the path string, which check_input_file has just accepted, so
  // the optional holds a value here.
  const auto by_extension = imaging::format_from_extension(*supported_extension(path));
  if (!by_extension) return fail(ImageErrorKind::unsupported_format, std::string(UNSUPPORTED));

  // What was opened may not be what was checked: the open does not wait (a FIFO would wait for
  // a writer forever), and the open file must still be a regular file within the size limit.
  auto file = imaging::ImageFile::open(path);
  if (!file) {
    // A failure of the opened file's kind gets the same wording as the pre-check, so callers see
    // one message for either case.
    if (file.error().kind == ImageErrorKind::not_a_file)
      return fail(ImageErrorKind::not_a_file, std::string(NOT_A_FILE));
    return fail(std::move(file.error()));
  }
  if (file->size() > MAX_INPUT_BYTES)
    return fail(ImageErrorKind::too_large, std::string(TOO_LARGE));
  return SourcePicture(std::move(*file), *by_extension);
}

imaging::ImageResult<imaging::ImageSize> SourcePicture::size() {
  if (!size_) {
    // A recognised signature wins over the extension, which is used only as a fallback. Because a
    // failed result is stored too, later calls return the same error without reading again.
    const imaging::ImageFormat probed = file_.sniff_format().value_or(by_extension_);
    auto size = file_.read_size(probed);
    if (!size) {
      size.error().message = "Invalid picture: " + size.error().message;
    }
    size_ = std::move(size);
  }
  return *size_;
}

imaging::ImageResult<imaging::Image> SourcePicture::decode(const JobControl* control) {
  auto size = this->size();
  if (!size) return fail(std::move(size.error()));
  // The header's size is checked before decoding, so an oversized picture is refused without
  // allocating its pixels.
  if (!within_pixel_limit(size->width, size->height))
    return fail(ImageErrorKind::too_large, std::string(TOO_MANY_PIXELS));

  auto image = file_.decode(by_extension_, control);
  if (!image) {
    // A stop is said as every stage says it; anything else is the decoder's to explain.
    if (image.error().kind == ImageErrorKind::cancelled) return fail(std::move(image.error()));
    return fail(image.error().kind, "Image decoder error: " + image.error().message);
  }
  // The decoder chosen by extension may produce a different size than the header probe reported,
  // so the limit is checked again.
  if (!within_pixel_limit(image->width(), image->height()))
    return fail(ImageErrorKind::too_large, std::string(TOO_MANY_PIXELS));
  return image;
}

imaging::ImageResult<imaging::ImageSize> probe_input_size(const std::string& path) {
  auto source = SourcePicture::open(path);
  if (!source) return fail(std::move(source.error()));
  return source->size();
}

imaging::ImageResult<imaging::Image> load_input_image(const std::string& path,
                                                      const JobControl* control) {
  auto source = SourcePicture::open(path);
  if (!source) return fail(std::move(source.error()));
  return source->decode(control);
}

}  // namespace pictaro::intake
