// PNG through libpng. libpng reports errors by longjmp, so every libpng call that can fail runs
// inside a small C-style function that owns no C++ object with a destructor; the C++ code around
// it owns the structures and the pixel memory.

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "common/job_control.h"
#include "imaging/color_profile.h"
#include "imaging/formats.h"
#include "imaging/orientation.h"

namespace pictaro::imaging {
namespace detail {
namespace {

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t PNG_MAX_SIDE = 0x7fffffff;

void on_png_error(png_structp png, png_const_charp message) {
  static_cast<ErrorText*>(png_get_error_ptr(png))->set(message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct PngInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

void read_png_input(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (count > input->size - input->position) png_error(png, "file is truncated");
  std::memcpy(out, input->data + input->position, count);
  input->position += count;
}

struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
  int bit_depth;
  int color_type;
  int interlace;
  bool has_transparency;
  bool opaque_palette_transparency;  // a tRNS chunk whose entries are all opaque
  // Metadata found before the pixels, owned by libpng's info structure.
  png_bytep profile;
  png_uint_32 profile_length;
  png_bytep exif;
  png_uint_32 exif_length;
};

// The only metadata we read: the colour profile and the Exif block with the orientation.
constexpr png_byte METADATA_CHUNKS[] = {'i', 'C', 'C', 'P', 0, 'e', 'X', 'I', 'f', 0};

int read_png_header(png_structp png, png_infop info, PngInput* input, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_read_fn(png, input, read_png_input);
  // The decode limit is ours to enforce, in bytes; libpng's own default caps the sides.
  png_set_user_limits(png, PNG_MAX_SIDE, PNG_MAX_SIDE);
  // Other metadata chunks (text, gamma...) are skipped unread: nothing here uses them, and
  // libpng allocates and clears a text chunk's buffer at whatever length the chunk claims, even
  // past its own size limit, so a 90-byte file took 1.7 GB. tRNS is still read, and so are the
  // colour profile and the Exif block, whose sizes libpng holds to its chunk limit (8 MB).
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, METADATA_CHUNKS, 2);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header->width, &header->height, &header->bit_depth, &header->color_type,
               &header->interlace, nullptr, nullptr);
  png_charp profile_name = nullptr;
  int profile_compression = 0;
  if (!png_get_iCCP(png, info, &profile_name, &profile_compression, &header->profile,
                    &header->profile_length)) {
    header->profile = nullptr;
    header->profile_length = 0;
  }
  if (!png_get_eXIf_1(png, info, &header->exif_length, &header->exif)) {
    header->exif = nullptr;
    header->exif_length = 0;
  }
  header->has_transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  header->opaque_palette_transparency = false;
  if (header->has_transparency && header->color_type == PNG_COLOR_TYPE_PALETTE) {
    png_bytep alpha = nullptr;
    int count = 0;
    png_get_tRNS(png, info, &alpha, &count, nullptr);
    bool any_transparent = false;
    for (int i = 0; i < count; ++i) any_transparent = any_transparent || alpha[i] != 255;
    header->has_transparency = any_transparent;
    header->opaque_palette_transparency = !any_transparent;
  }
  return 1;
}

// The pixels are read with libpng's progressive reader: after the last row the sequential
// reader inflates whatever compressed data is left only to warn that there was too much (a
// 250 KB file inflating to 256 MiB took most of a second, a 200 MB one would take minutes),
// while the progressive reader stops at the first byte past the picture.
struct PngPixels {
  const PngHeader* header;
  png_bytepp rows;
  png_size_t expected_row_bytes;
  int ended;          // the reader came to the end of the file
  int rows_complete;  // ... with every row of the picture delivered
  const JobControl* control;
};

// libpng accepts a compressed stream that ends before the last row as long as the stream
// itself is well formed: a 69-byte file claiming 7500 x 8000 pixels would pass as a black
// picture. At the end of the file its reader has moved past the last row (or, interlaced,
// past the last pass) only if every row arrived.
int all_rows_arrived(png_structp png, const PngHeader* header) {
  if (header->interlace != PNG_INTERLACE_NONE) return png_get_current_pass_number(png) > 6;
  return png_get_current_row_number(png) >= header->height;
}

// Expands palettes and low bit depths, turns a transparency chunk into an alpha channel and
// delivers 16-bit samples in host order.
void on_png_pixels_info(png_structp png, png_infop info) {
  const auto* pixels = static_cast<PngPixels*>(png_get_progressive_ptr(png));
  const PngHeader* header = pixels->header;
  if (header->color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (header->color_type == PNG_COLOR_TYPE_GRAY && header->bit_depth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (header->has_transparency) png_set_tRNS_to_alpha(png);
  // Palette expansion would otherwise add an alpha channel that is opaque everywhere.
  if (header->opaque_palette_transparency) png_set_strip_alpha(png);
  if (header->bit_depth == 16) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != pixels->expected_row_bytes) {
    png_error(png, "unexpected row layout after expansion");
  }
}

void on_png_pixels_row(png_structp png, png_bytep row, png_uint_32 row_number, int) {
  const auto* pixels = static_cast<PngPixels*>(png_get_progressive_ptr(png));
  // Leaves through libpng's error path, which unwinds to read_png_pixels.
  if (is_cancelled(pixels->control)) png_error(png, "stopped");
  if (row == nullptr || row_number >= pixels->header->height) return;
  png_progressive_combine_row(png, pixels->rows[row_number], row);
}

void on_png_pixels_end(png_structp png, png_infop) {
  auto* pixels = static_cast<PngPixels*>(png_get_progressive_ptr(png));
  pixels->ended = 1;
  pixels->rows_complete = all_rows_arrived(png, pixels->header);
}

int read_png_pixels(png_structp png, png_infop info, PngPixels* pixels, const std::uint8_t* data,
                    std::size_t size) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_user_limits(png, PNG_MAX_SIDE, PNG_MAX_SIDE);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_progressive_read_fn(png, pixels, on_png_pixels_info, on_png_pixels_row,
                              on_png_pixels_end);
  png_process_data(png, info, const_cast<png_bytep>(data), size);
  return 1;
}

struct PngReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

ChannelLayout png_layout(const PngHeader& header) {
  const bool alpha = header.has_transparency || (header.color_type & PNG_COLOR_MASK_ALPHA);
  if (header.color_type & PNG_COLOR_MASK_COLOR)
    return alpha ? ChannelLayout::rgba : ChannelLayout::rgb;
  return alpha ? ChannelLayout::grey_alpha : ChannelLayout::grey;
}

// The checksum of a chunk: over its type and its data.
std::uint32_t chunk_crc(const std::uint8_t* type_and_data, std::size_t length) {
  return std::uint32_t(crc32(0, type_and_data, uInt(4 + length)));
}

Status check_header_fields(int bit_depth, int color_type, int compression, int filter,
                           int interlace) {
  const bool low = bit_depth == 1 || bit_depth == 2 || bit_depth == 4;
  bool depth_allowed = false;
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
      depth_allowed = low || bit_depth == 8 || bit_depth == 16;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      depth_allowed = low || bit_depth == 8;
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      depth_allowed = bit_depth == 8 || bit_depth == 16;
      break;
    default:
      return fail("PNG header gives an invalid colour type " + std::to_string(color_type));
  }
  if (!depth_allowed) {
    return fail("PNG header gives an invalid bit depth " + std::to_string(bit_depth) +
                " for colour type " + std::to_string(color_type));
  }
  if (compression != PNG_COMPRESSION_TYPE_BASE)
    return fail("PNG header gives an unknown compression method");
  if (filter != PNG_FILTER_TYPE_BASE) return fail("PNG header gives an unknown filter method");
  if (interlace != PNG_INTERLACE_NONE && interlace != PNG_INTERLACE_ADAM7) {
    return fail("PNG header gives an unknown interlace method");
  }
  return {};
}

// Real files hold a handful of chunks before their pixels; a file of millions of empty chunks
// is not walked to its end just to learn its orientation.
constexpr int MAX_PROBED_CHUNKS = 10000;
// libpng's own limit on a chunk's size.
constexpr std::uint32_t MAX_EXIF_BYTES = 8000000;

// The orientation of the Exif block that the decoder would use: the first eXIf chunk before
// the pixel data whose checksum holds and which starts with a byte order mark, as libpng keeps
// it. Chunk headers are read one by one; no other chunk's data is read.
Result<int> probe_orientation(ByteSource& source) {
  std::uint64_t at = 33;
  for (int chunk = 0; chunk < MAX_PROBED_CHUNKS; ++chunk) {
    std::uint8_t head[8];
    if (source.read_at(at, head) != sizeof head) break;
    const std::uint32_t length = load_be32(head);
    if (length > PNG_MAX_SIDE || std::memcmp(head + 4, "IDAT", 4) == 0 ||
        std::memcmp(head + 4, "IEND", 4) == 0)
      break;
    const bool present = at + 12 + std::uint64_t{length} <= source.size();
    if (std::memcmp(head + 4, "eXIf", 4) == 0 && length >= 2 && length <= MAX_EXIF_BYTES &&
        present) {
      std::vector<std::uint8_t> chunk_bytes(4 + std::size_t{length} + 4);
      if (source.read_at(at + 4, chunk_bytes) != chunk_bytes.size()) break;
      const std::uint8_t* data = chunk_bytes.data() + 4;
      const bool intact = chunk_crc(chunk_bytes.data(), length) == load_be32(data + length);
      const bool marked = (data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M');
      if (intact && marked) return exif_orientation(std::span(data, length));
    }
    at += 12 + std::uint64_t{length};
  }
  return ORIENTATION_UPRIGHT;
}

}  // namespace

ImageResult<ImageSize> png_size(ByteSource& source) {
  std::uint8_t head[33];
  if (source.read_at(0, head) != sizeof head) return fail("PNG file is too short for its header");
  if (std::memcmp(head, PNG_SIGNATURE, 8) != 0) return fail("not a PNG file (bad signature)");
  if (load_be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0) {
    return fail("PNG file does not start with an IHDR chunk");
  }
  // The header is only readable if it is intact: the decoder would refuse it anyway, and the
  // sizes of a damaged one mean nothing.
  if (chunk_crc(head + 12, 13) != load_be32(head + 29)) {
    return fail("PNG header is damaged (its checksum does not match)");
  }
  const std::uint32_t width = load_be32(head + 16);
  const std::uint32_t height = load_be32(head + 20);
  if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE) {
    return fail("PNG header gives an invalid image size");
  }
  if (auto fields = check_header_fields(head[24], head[25], head[26], head[27], head[28]);
      !fields) {
    return fail(fields.error());
  }
  const Result<int> orientation = probe_orientation(source);
  if (!orientation) return fail(orientation.error());
  if (swaps_sides(*orientation)) return ImageSize{height, width};
  return ImageSize{width, height};
}

ImageResult<Image> decode_png(std::span<const std::uint8_t> bytes, const JobControl* control) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), PNG_SIGNATURE, 8) != 0) {
    return fail("not a PNG file (bad signature)");
  }
  if (std::optional<Image> fast = decode_png_fast(bytes, control)) return std::move(*fast);
  if (is_cancelled(control)) return fail(ImageErrorKind::cancelled, std::string(STOPPED_MESSAGE));
  return decode_png_with_libpng(bytes, control);
}

ImageResult<Image> decode_png_with_libpng(std::span<const std::uint8_t> bytes,
                                          const JobControl* control) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), PNG_SIGNATURE, 8) != 0) {
    return fail("not a PNG file (bad signature)");
  }
  ErrorText error;
  PngReadGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (!guard.png) return fail("cannot start the PNG decoder");
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) return fail("cannot start the PNG decoder");

  PngInput input{bytes.data(), bytes.size(), 0};
  PngHeader header{};
  if (!read_png_header(guard.png, guard.info, &input, &header)) {
    return fail(std::string("invalid PNG file: ") + error.text);
  }
  const ChannelLayout layout = png_layout(header);
  const SampleType type = header.bit_depth == 16 ? SampleType::u16 : SampleType::u8;
  if (auto empty = check_nonempty(header.width, header.height, "PNG"); !empty)
    return fail(empty.error());
  if (auto allowed = check_decode_allocation(header.width, header.height, layout, type); !allowed) {
    return fail(allowed.error());
  }

  Image image(header.width, header.height, layout, type);
  std::vector<png_bytep> rows(header.height);
  auto* base = reinterpret_cast<png_bytep>(
      type == SampleType::u16 ? static_cast<void*>(image.samples<std::uint16_t>().data())
                              : static_cast<void*>(image.samples<std::uint8_t>().data()));
  const std::size_t row_bytes = image.row_samples() * sample_bytes(type);
  for (std::uint32_t y = 0; y < header.height; ++y) rows[y] = base + std::size_t{y} * row_bytes;
  PngReadGuard reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (!reader.png) return fail("cannot start the PNG decoder");
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return fail("cannot start the PNG decoder");
  PngPixels pixels{&header, rows.data(), row_bytes, 0, 0, control};
  if (!read_png_pixels(reader.png, reader.info, &pixels, bytes.data(), bytes.size())) {
    if (is_cancelled(control)) return fail(ImageErrorKind::cancelled, std::string(STOPPED_MESSAGE));
    return fail(std::string("invalid PNG file: ") + error.text);
  }
  if (!pixels.ended) return fail("invalid PNG file: file is truncated");
  if (!pixels.rows_complete)
    return fail("invalid PNG file: the pixel data ends before the last row");

  if (header.profile_length > 0) {
    Result<std::vector<std::uint8_t>> kept =
        profile_to_keep(std::span(header.profile, header.profile_length), layout);
    if (!kept) return fail(kept.error());
    image.set_icc_profile(std::move(*kept));
  }
  const Result<int> orientation = header.exif_length > 0
                                      ? exif_orientation(std::span(header.exif, header.exif_length))
                                      : ORIENTATION_UPRIGHT;
  if (!orientation) return fail(orientation.error());
  return apply_orientation(std::move(image), *orientation);
}

}  // namespace detail

namespace {

struct PngOutput {
  ByteSink* sink;
};

void write_png_output(png_structp png, png_bytep data, png_size_t count) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  bool written = false;
  try {
    written = output->sink->write(std::span<const std::uint8_t>(data, count));
  } catch (...) {
    written = false;
  }
  if (!written) png_error(png, "cannot write the PNG data");
}

void flush_png_output(png_structp) {}

struct PngWriteSettings {
  png_uint_32 width;
  png_uint_32 height;
  int bit_depth;
  int color_type;
  int level;
  int strategy;
  int filters;
  png_const_bytep profile;  // ICC profile to embed, or null
  png_uint_32 profile_length;
  png_bytep exif;  // Exif block for an eXIf chunk, or null (libpng takes it as non-const)
  png_uint_32 exif_length;
  png_charp xmp;  // XMP packet for an iTXt chunk, or null
  png_size_t xmp_length;
};

constexpr int PNG_WRITTEN = 1;
constexpr int PNG_PROFILE_REFUSED = 2;

// Returns 0 on failure, or PNG_PROFILE_REFUSED, before any byte was written, when libpng's own
// checks of the profile (stricter than a colour management library's) turn it down.
int write_png_all(png_structp png, png_infop info, PngOutput* output,
                  const PngWriteSettings* settings, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_write_fn(png, output, write_png_output, flush_png_output);
  png_set_IHDR(png, info, settings->width, settings->height, settings->bit_depth,
               settings->color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (settings->profile) {
    // A profile libpng finds fault with is then a warning, not the end of the file.
    png_set_benign_errors(png, 1);
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, settings->profile,
                 settings->profile_length);
    if (!png_get_valid(png, info, PNG_INFO_iCCP)) return PNG_PROFILE_REFUSED;
  }
  if (settings->exif) png_set_eXIf_1(png, info, settings->exif_length, settings->exif);
  if (settings->xmp) {
    png_text text{};
    text.compression = PNG_ITXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>(detail::PNG_XMP_KEYWORD);
    text.text = settings->xmp;
    text.itxt_length = settings->xmp_length;
    png_set_text(png, info, &text, 1);
  }
  png_set_compression_level(png, settings->level);
  png_set_compression_strategy(png, settings->strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings->filters);
  png_write_info(png, info);
  if (settings->bit_depth == 16) png_set_swap(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return PNG_WRITTEN;
}

struct PngWriteGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// libpng's names for the colour types are the file's own numbers.
static_assert(detail::png_colour_type(ChannelLayout::grey_alpha) == PNG_COLOR_TYPE_GRAY_ALPHA &&
              detail::png_colour_type(ChannelLayout::rgb) == PNG_COLOR_TYPE_RGB);

}  // namespace

Status detail::encode_png(const Image& image, ByteSink& sink, PngSpeed speed,
                          const ExifXmp& metadata) {
  if (image.sample_type() == SampleType::f32) {
    return fail(
        "PNG cannot store 32-bit floating-point samples; the image must be 8 or 16 bits per "
        "channel.");
  }
  if (image.empty()) return fail("cannot write an empty image as PNG");
  if (image.width() > detail::PNG_MAX_SIDE || image.height() > detail::PNG_MAX_SIDE) {
    return fail("image is too large for PNG");
  }
  const std::vector<std::uint8_t>& profile = image.icc_profile();
  // libpng keeps writing what carries a colour profile: it vets the profile, and a profile it
  // refuses makes the picture go out as sRGB (below).
  if (speed == PngSpeed::fast && profile.empty()) return detail::write_png(image, sink, metadata);

  detail::ErrorText error;
  PngWriteGuard guard;
  guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, detail::on_png_error,
                                      detail::on_png_warning);
  if (!guard.png) return fail("cannot start the PNG encoder");
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) return fail("cannot start the PNG encoder");

  const bool wide = image.sample_type() == SampleType::u16;
  // zlib's fastest level with run-length matching is several times quicker than the default at
  // about the same size on photographs and drawings. Previews and exports come here at that
  // speed only when they carry a colour profile; the others go through detail::write_png.
  const PngWriteSettings settings{
      image.width(),
      image.height(),
      wide ? 16 : 8,
      detail::png_colour_type(image.layout()),
      speed == PngSpeed::fast ? 1 : 6,
      speed == PngSpeed::fast ? Z_RLE : Z_DEFAULT_STRATEGY,
      // libpng's trial of all five filters on every row took a third of a fast encode; Paeth
      // alone came within 0 to 4 % of that size on photographs, drawings and grey pictures. (The
      // writer in png_writer.cpp runs the same trial in vectorised loops, where it is cheap.)
      speed == PngSpeed::fast ? PNG_FILTER_PAETH : PNG_ALL_FILTERS,
      profile.empty() ? nullptr : profile.data(),
      png_uint_32(profile.size()),
      // libpng copies both blocks and never writes to them.
      metadata.exif.empty() ? nullptr : const_cast<png_bytep>(metadata.exif.data()),
      png_uint_32(metadata.exif.size()),
      metadata.xmp.empty() ? nullptr : const_cast<png_charp>(metadata.xmp.data()),
      metadata.xmp.size(),
  };
  const auto* base =
      wide ? reinterpret_cast<const std::uint8_t*>(image.samples<std::uint16_t>().data())
           : image.samples<std::uint8_t>().data();
  const std::size_t row_bytes = image.row_samples() * (wide ? 2 : 1);
  std::vector<png_bytep> rows(image.height());
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    // libpng copies each row before transforming it, so the samples are never written.
    rows[y] = const_cast<png_bytep>(base + std::size_t{y} * row_bytes);
  }
  PngOutput output{&sink};
  const int written = write_png_all(guard.png, guard.info, &output, &settings, rows.data());
  if (written == PNG_PROFILE_REFUSED) {
    // Nothing was written yet: the same colours go out as sRGB instead.
    auto srgb = convert_to_srgb(image);
    if (!srgb) return fail(srgb.error());
    srgb->set_icc_profile({});
    return detail::encode_png(*srgb, sink, speed, metadata);
  }
  if (!written) return fail(std::string("PNG encoding failed: ") + error.text);
  return {};
}

}  // namespace pictaro::imaging
