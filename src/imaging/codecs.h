#pragma once

// The image library's public interface for reading and writing files. Every failure has a kind
// (see image_error.h) and a message that describes what is wrong with the file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "imaging/image.h"
#include "imaging/image_error.h"

namespace pictaro {
class JobControl;
}

namespace pictaro::imaging {

namespace detail {
class FileSource;
}

// heif covers HEIC and AVIF alike: both are HEIF files, read by the same library, whose pictures
// are compressed with HEVC or AV1.
enum class ImageFormat { png, jpeg, webp, bmp, gif, tiff, heif, jxl };

// The decoder an extension selects ("png", "JPG", "tif", ...), compared without regard to ASCII
// case.
std::optional<ImageFormat> format_from_extension(std::string_view extension);

// The format recognised from a file's first bytes, if its signature is known. A HEIF file is
// known by the brands of its leading file type box, so give at least SNIFF_BYTES.
std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> first_bytes);
constexpr std::size_t SNIFF_BYTES = 64;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Reads only the header of a file in the given format.
ImageResult<ImageSize> read_image_size(const std::filesystem::path& path, ImageFormat format);
ImageResult<ImageSize> read_image_size_memory(std::span<const std::uint8_t> bytes,
                                              ImageFormat format);

// Decodes the whole file (the first frame of an animation) keeping its layout and depth.
// Refuses, before allocating, pictures whose samples exceed DECODE_ALLOCATION_LIMIT. With a
// control, decoders that take long on a large picture (PNG) give up row by row once it is
// cancelled (kind cancelled); the others finish their file first.
ImageResult<Image> decode_image(const std::filesystem::path& path, ImageFormat format,
                                const JobControl* control = nullptr);
ImageResult<Image> decode_image_memory(std::span<const std::uint8_t> bytes, ImageFormat format,
                                       const JobControl* control = nullptr);

// Opens by path with the decoder chosen by the path's extension. Its one user, the tracer's
// own command, reports the message alone.
Result<Image> open_image(const std::filesystem::path& path, const JobControl* control = nullptr);

// A picture file opened once, for those who look at its signature and header before decoding
// it: every read goes through the one opening, so all of them see the same file even if its
// name is given to another one meanwhile.
class ImageFile {
 public:
  // Refuses what is not a regular file (not_a_file) without waiting on a FIFO.
  static ImageResult<ImageFile> open(const std::filesystem::path& path);
  ImageFile(ImageFile&&) noexcept;
  ImageFile& operator=(ImageFile&&) noexcept;
  ~ImageFile();

  // The size of the file that was opened.
  std::uint64_t size() const;
  // The format its first SNIFF_BYTES bytes show, if their signature is known.
  std::optional<ImageFormat> sniff_format();
  ImageResult<ImageSize> read_size(ImageFormat format);
  // The whole picture, as decode_image reads it.
  ImageResult<Image> decode(ImageFormat format, const JobControl* control = nullptr);

 private:
  explicit ImageFile(std::unique_ptr<detail::FileSource> source);
  std::unique_ptr<detail::FileSource> source_;
};

// Encoders write into a byte sink; the conversion layer puts a buffered file writer behind it.
// An encoder that gives up says why with the kind write_failed when the sink refused its bytes,
// cancelled when keep_going turned false, and cannot_encode otherwise.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // False once whoever waits for the output no longer wants it: encoders that work long before
  // their first write ask it between their own steps and give up.
  virtual bool keep_going() const { return true; }
};

class MemorySink final : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<std::uint8_t> data;
};

enum class PngSpeed { fast, default_level };

// Exif and XMP for an encoder to write beside the pixels. The colour profile is not here: an
// encoder writes the one the image's samples are in.
struct ExifXmp {
  std::vector<std::uint8_t> exif;  // TIFF-structured, without the "Exif\0\0" header
  std::string xmp;                 // the XMP packet
  bool empty() const { return exif.empty() && xmp.empty(); }
};

// A JPEG marker segment holds 65,533 bytes after its length; the Exif block follows a 6-byte
// header and the XMP packet a 29-byte namespace. Larger blocks do not fit (JPEG encoders refuse
// them).
constexpr std::size_t JPEG_MAX_EXIF_BYTES = 65533 - 6;
constexpr std::size_t JPEG_MAX_XMP_BYTES = 65533 - 29;

// PNG of every 8/16-bit layout; refuses floating-point samples. Exif goes into an eXIf chunk,
// XMP into an iTXt chunk with the keyword XML:com.adobe.xmp.
ImageStatus encode_png(const Image& image, ByteSink& sink, PngSpeed speed = PngSpeed::default_level,
                       const ExifXmp& metadata = ExifXmp{});
// Baseline JPEG of an 8-bit RGB image, 4:4:4, standard Huffman tables, the Annex K example
// tables scaled by quality (1..100) with the IJG rule. Exif and XMP go into APP1 segments right
// after the start of the file (in place of the JFIF segment, as cameras write them).
ImageStatus encode_jpeg(const Image& rgb8, ByteSink& sink, int quality,
                        const ExifXmp& metadata = ExifXmp{});
// Lossless WebP of an 8-bit image (any layout); Exif and XMP go into EXIF and XMP chunks. The
// picture is taken over and its pixels freed as soon as libwebp holds its own copy: the
// encoder's working memory, several times the picture's, need not come on top of them.
ImageStatus encode_webp_lossless(Image image8, ByteSink& sink, const ExifXmp& metadata = ExifXmp{});
// BMP of an 8-bit image (any layout).
ImageStatus encode_bmp(const Image& image8, ByteSink& sink);

}  // namespace pictaro::imaging
