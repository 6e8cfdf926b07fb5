// Format selection and dispatch to the per-format readers.

#include "imaging/codecs.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/text.h"
#include "imaging/formats.h"

namespace pictaro::imaging {
namespace {

// Both lengths are checked before comparing, so a buffer shorter than the signature never matches
// and is never read past its end. The length is passed in rather than measured because several
// signatures contain zero bytes.
bool starts_with(std::span<const std::uint8_t> bytes, const char* signature, std::size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// The brands that promise a still HEIC or AVIF picture, a sequence of them, or a HEIF picture
// of any kind.
constexpr std::array<const char*, 11> HEIF_BRANDS = {"heic", "heix", "hevc", "heim", "heis", "hevm",
                                                     "hevs", "mif1", "msf1", "avif", "avis"};

// A file type box first, whose major brand or one of whose compatible brands (those within the
// bytes given) is a HEIF brand.
bool is_heif(std::span<const std::uint8_t> bytes) {
  // Sixteen bytes cover the box size, the "ftyp" type, the major brand and the minor version. The
  // compatible brands start after those sixteen bytes.
  if (bytes.size() < 16 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
  const std::uint32_t box_size = detail::load_be32(bytes.data());
  // A declared size under 16 cannot even hold the major brand and the minor version, so such a box
  // is not taken for a file type box.
  if (box_size < 16) return false;
  // Brands are scanned only up to the smaller of the box size and the bytes given. Example: a
  // 32-byte box with 24 bytes given yields end 24, so brands are checked at offsets 16 and 20
  // only.
  const std::size_t end = std::min<std::size_t>(box_size, bytes.size());
  const auto is_heif_brand = [&](std::size_t at) {
    return std::any_of(HEIF_BRANDS.begin(), HEIF_BRANDS.end(), [&](const char* brand) {
      return std::memcmp(bytes.data() + at, brand, 4) == 0;
    });
  };
  // Offset 8 is the major brand. The minor version at offset 12 is skipped, because it holds a
  // version number and not a brand.
  if (is_heif_brand(8)) return true;
  // The condition at + 4 <= end admits only whole four-byte brands, so a trailing fragment is
  // ignored.
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    if (is_heif_brand(at)) return true;
  }
  return false;
}

}  // namespace

// One leading dot is dropped and the rest is lower-cased, so ".JPEG", "jpeg" and "Jpg" all give
// jpeg. An empty or unknown extension gives nullopt.
std::optional<ImageFormat> format_from_extension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  const std::string lower = ascii_lower(std::string(extension));
  if (lower == "png") return ImageFormat::png;
  if (lower == "jpg" || lower == "jpeg") return ImageFormat::jpeg;
  if (lower == "webp") return ImageFormat::webp;
  if (lower == "bmp") return ImageFormat::bmp;
  if (lower == "gif") return ImageFormat::gif;
  if (lower == "tif" || lower == "tiff") return ImageFormat::tiff;
  if (lower == "heic" || lower == "heif" || lower == "avif") return ImageFormat::heif;
  if (lower == "jxl") return ImageFormat::jxl;
  return std::nullopt;
}

std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> first_bytes) {
  if (starts_with(first_bytes, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::png;
  if (starts_with(first_bytes, "\xff\xd8\xff", 3)) return ImageFormat::jpeg;
  // The RIFF size field sits at bytes 4 to 7, so "WEBP" is compared at offset 8, which needs 12
  // bytes in all.
  if (first_bytes.size() >= 12 && starts_with(first_bytes, "RIFF", 4) &&
      std::memcmp(first_bytes.data() + 8, "WEBP", 4) == 0) {
    return ImageFormat::webp;
  }
  if (starts_with(first_bytes, "GIF87a", 6) || starts_with(first_bytes, "GIF89a", 6)) {
    return ImageFormat::gif;
  }
  // Classic TIFF and BigTIFF, in both byte orders.
  if (starts_with(first_bytes, "II*\0", 4) || starts_with(first_bytes, "MM\0*", 4) ||
      starts_with(first_bytes, "II+\0", 4) || starts_with(first_bytes, "MM\0+", 4)) {
    return ImageFormat::tiff;
  }
  // "BM" is only two bytes, so any file starting with it that matched none of the signatures above
  // is taken for BMP.
  if (starts_with(first_bytes, "BM", 2)) return ImageFormat::bmp;
  if (is_heif(first_bytes)) return ImageFormat::heif;
  // A bare JPEG XL codestream, or the codestream in its box container.
  if (starts_with(first_bytes, "\xff\x0a", 2) ||
      starts_with(first_bytes, "\0\0\0\x0cJXL \r\n\x87\n", 12)) {
    return ImageFormat::jxl;
  }
  return std::nullopt;
}

namespace {

// The final return covers a format value outside the listed cases, since the switch has no
// default.
ImageResult<ImageSize> read_size_from(detail::ByteSource& source, ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
      return detail::png_size(source);
    case ImageFormat::jpeg:
      return detail::jpeg_size(source);
    case ImageFormat::webp:
      return detail::webp_size(source);
    case ImageFormat::bmp:
      return detail::bmp_size(source);
    case ImageFormat::gif:
      return detail::gif_size(source);
    case ImageFormat::tiff:
      return detail::tiff_size(source);
    case ImageFormat::heif:
      return detail::heif_size(source);
    case ImageFormat::jxl:
      return detail::jxl_size(source);
  }
  return fail(ImageErrorKind::unsupported_format, "unknown image format");
}

// BMP is read from the file as it goes (a BMP is as large as its picture); every other decoder
// takes the whole file in memory.
ImageResult<Image> decode_from(detail::FileSource& source, ImageFormat format,
                               const JobControl* control) {
  // The BMP decoder reads through the open file. Every other format is first read whole, which may
  // fail with too_large or read_failed before decoding starts.
  if (format == ImageFormat::bmp) return detail::decode_bmp(source);
  auto bytes = detail::read_whole_file(source);
  if (!bytes) return fail(std::move(bytes.error()));
  return decode_image_memory(*bytes, format, control);
}

}  // namespace

ImageResult<ImageSize> read_image_size(const std::filesystem::path& path, ImageFormat format) {
  auto source = detail::FileSource::open(path);
  if (!source) return fail(std::move(source.error()));
  return read_size_from(*source, format);
}

ImageResult<ImageSize> read_image_size_memory(std::span<const std::uint8_t> bytes,
                                              ImageFormat format) {
  // The memory source views the caller's bytes without copying, for the length of this call.
  detail::MemorySource source(bytes);
  return read_size_from(source, format);
}

ImageResult<Image> decode_image_memory(std::span<const std::uint8_t> bytes, ImageFormat format,
                                       const JobControl* control) {
  // Of these decoders only PNG receives the job control. The others run to completion once
  // started.
  switch (format) {
    case ImageFormat::png:
      return detail::decode_png(bytes, control);
    case ImageFormat::jpeg:
      return detail::decode_jpeg(bytes);
    case ImageFormat::webp:
      return detail::decode_webp(bytes);
    // The braces scope the local source to this case.
    case ImageFormat::bmp: {
      detail::MemorySource source(bytes);
      return detail::decode_bmp(source);
    }
    case ImageFormat::gif:
      return detail::decode_gif(bytes);
    case ImageFormat::tiff:
      return detail::decode_tiff(bytes);
    case ImageFormat::heif:
      return detail::decode_heif(bytes);
    case ImageFormat::jxl:
      return detail::decode_jxl(bytes);
  }
  return fail(ImageErrorKind::unsupported_format, "unknown image format");
}

ImageResult<Image> decode_image(const std::filesystem::path& path, ImageFormat format,
                                const JobControl* control) {
  auto source = detail::FileSource::open(path);
  if (!source) return fail(std::move(source.error()));
  return decode_from(*source, format, control);
}

// The FileSource is kept on the heap behind a pointer, so moving an ImageFile keeps the same open
// file. Each read_at seeks to its own offset before reading, so sniff_format, read_size and decode
// may be called in any order and more than once.
ImageResult<ImageFile> ImageFile::open(const std::filesystem::path& path) {
  auto source = detail::FileSource::open(path);
  if (!source) return fail(std::move(source.error()));
  return ImageFile(std::make_unique<detail::FileSource>(std::move(*source)));
}

ImageFile::ImageFile(std::unique_ptr<detail::FileSource> source) : source_(std::move(source)) {}
ImageFile::ImageFile(ImageFile&&) noexcept = default;
ImageFile& ImageFile::operator=(ImageFile&&) noexcept = default;
ImageFile::~ImageFile() = default;

// This needs an ImageFile that has not been moved from, because moving leaves source_ empty.
std::uint64_t ImageFile::size() const { return source_->size(); }

// A file shorter than SNIFF_BYTES yields a shorter span. Signatures longer than what was read then
// simply fail to match.
std::optional<ImageFormat> ImageFile::sniff_format() {
  std::array<std::uint8_t, SNIFF_BYTES> first{};
  const std::size_t got = source_->read_at(0, first);
  return imaging::sniff_format(std::span<const std::uint8_t>(first.data(), got));
}

ImageResult<ImageSize> ImageFile::read_size(ImageFormat format) {
  return read_size_from(*source_, format);
}

ImageResult<Image> ImageFile::decode(ImageFormat format, const JobControl* control) {
  return decode_from(*source_, format, control);
}

// Only HEIF and JPEG XL metadata is read here. Any other format gets an empty EmbeddedMetadata,
// not a failure.
Result<EmbeddedMetadata> read_embedded_metadata(std::span<const std::uint8_t> bytes,
                                                ImageFormat format) {
  switch (format) {
    case ImageFormat::heif:
      return detail::heif_metadata(bytes);
    case ImageFormat::jxl:
      return detail::jxl_metadata(bytes);
    default:
      return EmbeddedMetadata{};
  }
}

Result<EmbeddedMetadata> read_embedded_metadata(const std::filesystem::path& path,
                                                ImageFormat format) {
  auto bytes = detail::read_whole_file(path);
  // The error kind is dropped and only the message is passed on.
  if (!bytes) return fail(std::move(bytes.error().message));
  return read_embedded_metadata(*bytes, format);
}

Result<Image> open_image(const std::filesystem::path& path, const JobControl* control) {
  // The decoder is chosen by extension alone, with no sniffing. For example, a PNG named ".jpg"
  // goes to the JPEG decoder.
  const auto format = format_from_extension(path.extension().string());
  if (!format)
    return fail("no image decoder for the file extension \"" + path.extension().string() + "\"");
  auto image = decode_image(path, *format, control);
  if (!image) return fail(std::move(image.error().message));
  return std::move(*image);
}

namespace {

// Stands between an encoder and the caller's sink, to tell afterwards why the encoder gave up:
// the encoders themselves report only a message.
class WatchedSink final : public ByteSink {
 public:
  // The inner sink is held by reference, so it must outlive the wrapper. Each wrapper here lives
  // only for one encode call.
  explicit WatchedSink(ByteSink& inner) : inner_(inner) {}
  // A refusal is remembered so that outcome can later tell a failed write from an encoder that
  // gave up on its own.
  bool write(std::span<const std::uint8_t> bytes) override {
    if (inner_.write(bytes)) return true;
    refused_ = true;
    return false;
  }
  bool keep_going() const override { return inner_.keep_going(); }

  // The cause is chosen in this order: cancelled if the inner sink no longer wants to go on,
  // otherwise write_failed if a write was refused, otherwise cannot_encode. Example: when a reader
  // leaves, a write returns false and keep_going is false, so the result is cancelled even though
  // refused_ is set.
  ImageStatus outcome(Status encoded) const {
    if (encoded) return {};
    // A sink may refuse bytes because its reader left: the leaving is what happened.
    const ImageErrorKind kind = !inner_.keep_going() ? ImageErrorKind::cancelled
                                : refused_           ? ImageErrorKind::write_failed
                                                     : ImageErrorKind::cannot_encode;
    return fail(kind, std::move(encoded.error()));
  }

 private:
  ByteSink& inner_;
  bool refused_ = false;
};

}  // namespace

ImageStatus encode_png(const Image& image, ByteSink& sink, PngSpeed speed,
                       const ExifXmp& metadata) {
  // The encoder writes only through the wrapper, so every refusal by the caller's sink is recorded
  // before outcome classifies the status.
  WatchedSink watched(sink);
  return watched.outcome(detail::encode_png(image, watched, speed, metadata));
}

ImageStatus encode_jpeg(const Image& rgb8, ByteSink& sink, int quality, const ExifXmp& metadata) {
  WatchedSink watched(sink);
  return watched.outcome(detail::encode_jpeg(rgb8, watched, quality, metadata));
}

// The image is taken by value and moved on to the encoder, which receives its own copy to work on.
ImageStatus encode_webp_lossless(Image image8, ByteSink& sink, const ExifXmp& metadata) {
  WatchedSink watched(sink);
  return watched.outcome(detail::encode_webp_lossless(std::move(image8), watched, metadata));
}

ImageStatus encode_bmp(const Image& image8, ByteSink& sink) {
  WatchedSink watched(sink);
  return watched.outcome(detail::encode_bmp(image8, watched));
}

}  // namespace pictaro::imaging
