// TIFF through libtiff. Grey and RGB at 8 or 16 bits and RGB at 32-bit float are read natively,
// keeping their depth; other layouts (palette, bilevel, CMYK, subsampled YCbCr...) go through
// libtiff's RGBA interface. libtiff's error and warning handlers are set per file through its
// open options, so nothing is printed and no process-wide handler is touched. libtiff (with the
// zstd, lzma, Lerc and jbig libraries it pulls in) is opened when the first TIFF file is read.

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "common/shared_library.h"
#include "imaging/color_profile.h"
#include "imaging/formats.h"
#include "imaging/orientation.h"

namespace pictaro::imaging::detail {
namespace {

// libtiff 4.5 is the first to be libtiff.so.6, and the first with the open options used here.
static_assert(TIFFLIB_MAJOR_VERSION == 4, "libtiff.so.6 is libtiff 4");

// The libtiff functions this codec calls. TIFFGetField and its kin are variadic: called through
// their pointers, their arguments are passed exactly as in a direct call.
#define TIFF_FUNCTIONS(F)                                                         \
  F(open_options_alloc, TIFFOpenOptionsAlloc)                                     \
  F(open_options_free, TIFFOpenOptionsFree)                                       \
  F(open_options_set_error_handler_ext_r, TIFFOpenOptionsSetErrorHandlerExtR)     \
  F(open_options_set_warning_handler_ext_r, TIFFOpenOptionsSetWarningHandlerExtR) \
  F(open_options_set_max_single_mem_alloc, TIFFOpenOptionsSetMaxSingleMemAlloc)   \
  F(client_open_ext, TIFFClientOpenExt)                                           \
  F(close, TIFFClose)                                                             \
  F(get_field, TIFFGetField)                                                      \
  F(get_field_defaulted, TIFFGetFieldDefaulted)                                   \
  F(set_field, TIFFSetField)                                                      \
  F(is_tiled, TIFFIsTiled)                                                        \
  F(tile_size64, TIFFTileSize64)                                                  \
  F(compute_tile, TIFFComputeTile)                                                \
  F(read_encoded_tile, TIFFReadEncodedTile)                                       \
  F(v_strip_size64, TIFFVStripSize64)                                             \
  F(compute_strip, TIFFComputeStrip)                                              \
  F(read_encoded_strip, TIFFReadEncodedStrip)                                     \
  F(rgba_image_ok, TIFFRGBAImageOK)                                               \
  F(read_rgba_image_oriented, TIFFReadRGBAImageOriented)
// Expands the name list above into the Tiff table of function pointers. Each TIFF_FUNCTIONS entry
// pairs a member name used here with the libtiff symbol it is bound to.
PICTARO_LIBRARY_FUNCTIONS(Tiff, TIFF_FUNCTIONS);

// Both public entry points call this first. When it fails they return missing_library with its
// error, so no libtiff pointer is used unless loading succeeded.
const Result<Tiff>& tiff_library() { return library_functions<Tiff, TIFF_LIBRARY>(); }

// The client handle libtiff passes back to every callback below. `position` is the read offset
// that tiff_read advances and tiff_seek sets. libtiff keeps the address, so the struct must
// outlive the TIFF handle opened on it.
struct TiffInput {
  ByteSource* source;
  const std::uint8_t* mapped;  // whole file in memory, or null
  std::uint64_t position;
};

// Reads from the current position and advances by the bytes actually delivered. A count shorter
// than asked is how libtiff learns that the data ended. A zero or negative request returns 0
// without touching the source.
tmsize_t tiff_read(thandle_t handle, void* buffer, tmsize_t count) {
  auto* input = static_cast<TiffInput*>(handle);
  if (count <= 0) return 0;
  const std::size_t got = input->source->read_at(
      input->position, std::span(static_cast<std::uint8_t*>(buffer), std::size_t(count)));
  input->position += got;
  return tmsize_t(got);
}

// Writing always fails; the handle is opened with mode "r", so libtiff has no reason to write.
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }

// SEEK_END counts from the source size: with a 1000-byte source, offset 0 gives position 1000. An
// unknown whence returns toff_t(-1) and leaves the position as it was.
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* input = static_cast<TiffInput*>(handle);
  switch (whence) {
    case SEEK_SET:
      input->position = offset;
      break;
    case SEEK_CUR:
      input->position += offset;
      break;
    case SEEK_END:
      input->position = input->source->size() + offset;
      break;
    default:
      return toff_t(-1);
  }
  return input->position;
}

// Nothing to release: the source and any mapped bytes belong to the caller.
int tiff_close(thandle_t) { return 0; }

toff_t tiff_size(thandle_t handle) { return static_cast<TiffInput*>(handle)->source->size(); }

// Returning 0 makes libtiff read through tiff_read instead of the mapping. decode_tiff passes its
// byte span as `mapped`, while tiff_size passes null.
int tiff_map(thandle_t handle, void** base, toff_t* size) {
  auto* input = static_cast<TiffInput*>(handle);
  if (!input->mapped) return 0;
  *base = const_cast<std::uint8_t*>(input->mapped);  // opened read-only: never written
  *size = input->source->size();
  return 1;
}

// The mapping is borrowed from the caller, so unmapping does nothing.
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps the first error: later ones are usually consequences ("cannot read strip").
int on_tiff_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  // An empty text means nothing has been recorded yet. vsnprintf truncates a longer message to the
  // buffer.
  auto* error = static_cast<ErrorText*>(user);
  if (error->text[0] == '\0') std::vsnprintf(error->text, sizeof error->text, format, args);
  return 1;  // handled: libtiff must not fall back to its printing handler
}

// Warnings are ignored, except libjpeg's for compressed data that ends early: libtiff's JPEG
// codec passes it on as a warning and fills the rest of the strip or tile with grey, but rows
// that are not in the file must not pass as a picture.
struct TiffWarnings {
  // Set by on_tiff_warning during decoding. It is read by decode_tiff only after every strip or
  // tile has been read.
  bool jpeg_data_ended = false;
};

// Formats the message so it can be searched, and returns 1 for every warning so that libtiff
// prints none.
int on_tiff_warning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  if (module && std::strcmp(module, "JPEGLib") == 0 &&
      std::strstr(text, "Premature end of JPEG file")) {
    static_cast<TiffWarnings*>(user)->jpeg_data_ended = true;
  }
  return 1;
}

// Closed by the loaded library's own function.
using TiffPointer = std::unique_ptr<TIFF, decltype(&TIFFClose)>;

// Returns an empty pointer if the options cannot be allocated or the open fails. `error` may then
// hold libtiff's reason. The handlers receive the addresses of `error` and `warnings`, so both
// must outlive the returned handle. The options are freed once the open call returns, whether or
// not it succeeded.
TiffPointer open_tiff(const Tiff& tiff, TiffInput& input, ErrorText& error,
                      TiffWarnings& warnings) {
  TiffPointer tif(nullptr, tiff.close);
  TIFFOpenOptions* options = tiff.open_options_alloc();
  if (!options) return tif;
  tiff.open_options_set_error_handler_ext_r(options, on_tiff_error, &error);
  tiff.open_options_set_warning_handler_ext_r(options, on_tiff_warning, &warnings);
  // Caps each single allocation libtiff makes for this file at the same limit the decoder applies
  // to its own buffers.
  tiff.open_options_set_max_single_mem_alloc(options, tmsize_t(DECODE_ALLOCATION_LIMIT));
  tif.reset(tiff.client_open_ext("image", "r", &input, tiff_read, tiff_write, tiff_seek, tiff_close,
                                 tiff_size, tiff_map, tiff_unmap, options));
  tiff.open_options_free(options);
  return tif;
}

// Prefers the first error libtiff reported over the caller's generic reason.
std::string tiff_failure(const ErrorText& error, const char* fallback) {
  return std::string("invalid TIFF file: ") + (error.text[0] ? error.text : fallback);
}

// Defaults for fields that read_fields cannot fill. Width and height stay 0 when the tags are
// absent, and check_nonempty then rejects the file.
struct TiffFields {
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
  std::uint16_t extra_count = 0;
  std::uint16_t first_extra = EXTRASAMPLE_UNSPECIFIED;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
};

// Width and height use plain get_field. Every other tag except photometric takes libtiff's default
// when absent.
TiffFields read_fields(const Tiff& tiff, TIFF* tif) {
  TiffFields f;
  tiff.get_field(tif, TIFFTAG_IMAGEWIDTH, &f.width);
  tiff.get_field(tif, TIFFTAG_IMAGELENGTH, &f.height);
  tiff.get_field_defaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
  tiff.get_field_defaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
  tiff.get_field_defaulted(tif, TIFFTAG_SAMPLEFORMAT, &f.format);
  tiff.get_field_defaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
  tiff.get_field_defaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
  tiff.get_field_defaulted(tif, TIFFTAG_ORIENTATION, &f.orientation);
  // Without a photometric tag, 3 or more samples are taken as RGB and fewer as grey.
  if (!tiff.get_field(tif, TIFFTAG_PHOTOMETRIC, &f.photometric)) {
    f.photometric = f.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  std::uint16_t* extra_types = nullptr;
  // Only the type of the first extra sample is kept. It decides whether the alpha channel is
  // premultiplied.
  if (tiff.get_field_defaulted(tif, TIFFTAG_EXTRASAMPLES, &f.extra_count, &extra_types) &&
      f.extra_count > 0 && extra_types) {
    f.first_extra = extra_types[0];
  }
  return f;
}

// For each output channel, the file's sample index it comes from.
using ChannelMap = std::array<unsigned, 4>;

// How a file that matches our model is read as it is stored. Here `map` chooses the file sample
// for each output channel.
struct NativePlan {
  ChannelLayout layout;
  SampleType type;
  ChannelMap map;
  bool invert;         // white is zero
  bool premultiplied;  // colour stored multiplied by alpha
};

// Returns nullopt when the layout or sample format has no native form, and read_pixels then falls
// back to read_through_rgba. Example: 16-bit RGB with 4 samples and an associated-alpha extra
// gives rgba u16, map {0,1,2,3}, premultiplied. For JPEG-compressed YCbCr this also changes `tif`,
// so it must run before any strip is read.
std::optional<NativePlan> plan_native(const Tiff& tiff, TIFF* tif, const TiffFields& f) {
  unsigned colour = 0;
  if (f.photometric == PHOTOMETRIC_MINISBLACK || f.photometric == PHOTOMETRIC_MINISWHITE) {
    colour = 1;
  } else if (f.photometric == PHOTOMETRIC_RGB) {
    colour = 3;
  } else if (f.photometric == PHOTOMETRIC_YCBCR && f.compression == COMPRESSION_JPEG &&
             f.bits == 8 && f.planar == PLANARCONFIG_CONTIG) {
    // libjpeg converts to RGB while decoding the strips.
    if (!tiff.set_field(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return std::nullopt;
    colour = 3;
  } else {
    return std::nullopt;
  }
  // A file with fewer samples than its colour model needs, such as RGB with 2 samples, is not read
  // natively.
  if (f.samples < colour) return std::nullopt;
  SampleType type;
  if (f.bits == 8 && f.format == SAMPLEFORMAT_UINT) {
    type = SampleType::u8;
  } else if (f.bits == 16 && f.format == SAMPLEFORMAT_UINT) {
    type = SampleType::u16;
  } else if (f.bits == 32 && f.format == SAMPLEFORMAT_IEEEFP) {
    type = SampleType::f32;
  } else {
    return std::nullopt;
  }
  // Any sample beyond the colour ones counts as alpha, even when its type is unspecified. Only the
  // first extra is mapped; later ones are never copied.
  const bool alpha = f.samples > colour;
  NativePlan plan{};
  plan.type = type;
  plan.invert = f.photometric == PHOTOMETRIC_MINISWHITE;
  plan.premultiplied = alpha && f.first_extra == EXTRASAMPLE_ASSOCALPHA;
  // Floating-point pictures are RGB or RGBA in our model: grey is spread over three channels.
  const bool spread = colour == 1 && type == SampleType::f32;
  if (colour == 3 || spread) {
    plan.layout = alpha ? ChannelLayout::rgba : ChannelLayout::rgb;
    plan.map = spread ? ChannelMap{0, 0, 0, 1} : ChannelMap{0, 1, 2, 3};
  } else {
    plan.layout = alpha ? ChannelLayout::grey_alpha : ChannelLayout::grey;
    // Grey layouts have at most two channels, so only the first two entries are used.
    plan.map = {0, 1, 0, 0};
  }
  return plan;
}

// Copies one decoded strip or tile into the picture. With separate planes the block holds only
// the file sample `plane`; otherwise every pixel holds `pixel_stride` samples.
template <class T>
void place_block(const T* block, std::uint32_t x0, std::uint32_t y0, std::uint32_t columns,
                 std::uint32_t rows, std::size_t row_stride, unsigned pixel_stride, int plane,
                 const ChannelMap& map, Image& image) {
  // With interleaved samples, channel c is read at offset map[c] within each pixel. With separate
  // planes, only the channels mapped to `plane` are written, all from offset 0. In the spread
  // float case, plane 0 fills channels 0 to 2.
  const unsigned channels = image.channels();
  for (std::uint32_t r = 0; r < rows; ++r) {
    const T* in = block + r * row_stride;
    // The caller clips `columns` and `rows` to the picture, so an edge tile never writes past the
    // right or bottom edge.
    T* out = image.row<T>(y0 + r).data() + std::size_t{x0} * channels;
    for (unsigned c = 0; c < channels; ++c) {
      if (plane >= 0 && map[c] != unsigned(plane)) continue;
      const unsigned offset = plane >= 0 ? 0 : map[c];
      for (std::uint32_t x = 0; x < columns; ++x)
        out[std::size_t{x} * channels + c] = in[std::size_t{x} * pixel_stride + offset];
    }
  }
}

template <class T>
Status read_native(const Tiff& tiff, TIFF* tif, const TiffFields& f, const NativePlan& plan,
                   Image& image, ErrorText& error) {
  // In separate planar files each plane is a block of single samples, so the pixel stride is 1 and
  // every file sample is read as its own pass.
  const bool separate = f.planar == PLANARCONFIG_SEPARATE;
  const unsigned pixel_stride = separate ? 1 : f.samples;
  const unsigned planes = separate ? f.samples : 1;
  // Skips planes that no output channel uses, such as extra samples after the first.
  const auto wanted = [&](unsigned plane) {
    if (!separate) return true;
    for (unsigned c = 0; c < image.channels(); ++c) {
      if (plan.map[c] == plane) return true;
    }
    return false;
  };
  if (tiff.is_tiled(tif)) {
    std::uint32_t tile_width = 0, tile_height = 0;
    tiff.get_field(tif, TIFFTAG_TILEWIDTH, &tile_width);
    tiff.get_field(tif, TIFFTAG_TILELENGTH, &tile_height);
    // A zero tile size from libtiff is rejected before any buffer is sized from it.
    const std::uint64_t tile_bytes = tiff.tile_size64(tif);
    if (tile_width == 0 || tile_height == 0 || tile_bytes == 0)
      return fail(tiff_failure(error, "bad tile size"));
    if (tile_bytes > DECODE_ALLOCATION_LIMIT)
      return fail("invalid TIFF file: its tiles are too large");
    // One spare element keeps a byte count that is not a multiple of sizeof(T) inside the buffer.
    // Example: 7 bytes of u16 give 3 + 1 = 4 elements, which is 8 bytes.
    std::vector<T> buffer(tile_bytes / sizeof(T) + 1);
    for (unsigned plane = 0; plane < planes; ++plane) {
      if (!wanted(plane)) continue;
      // Walks the tile grid. Edge tiles are clipped: with width 100 and tiles 64 wide, x=0 copies
      // 64 columns and x=64 copies 36. The row stride stays a full tile width, because the decoded
      // tile is always full size.
      for (std::uint32_t y = 0; y < f.height; y += tile_height) {
        for (std::uint32_t x = 0; x < f.width; x += tile_width) {
          const ttile_t tile = tiff.compute_tile(tif, x, y, 0, std::uint16_t(plane));
          // A short read counts as truncation. libtiff's own error, when it gave one, replaces the
          // fallback text.
          if (tiff.read_encoded_tile(tif, tile, buffer.data(), tmsize_t(tile_bytes)) <
              tmsize_t(tile_bytes)) {
            return fail(tiff_failure(error, "a tile is truncated"));
          }
          place_block<T>(buffer.data(), x, y, std::min(tile_width, f.width - x),
                         std::min(tile_height, f.height - y),
                         std::size_t{tile_width} * pixel_stride, pixel_stride,
                         separate ? int(plane) : -1, plan.map, image);
        }
      }
    }
    return {};
  }
  // Defaults to one strip for the whole picture. The clamp turns 0 into 1 and caps values above
  // the height. The height is nonzero here because decode_tiff checks it first.
  std::uint32_t rows_per_strip = f.height;
  tiff.get_field_defaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, f.height);
  // Sized for a full strip. The last strip may be shorter, so the expected size is recomputed per
  // strip below. Example: height 10 with 4 rows per strip reads 4, 4 and 2 rows.
  const std::uint64_t strip_bytes = tiff.v_strip_size64(tif, rows_per_strip);
  if (strip_bytes == 0) return fail(tiff_failure(error, "bad strip size"));
  if (strip_bytes > DECODE_ALLOCATION_LIMIT)
    return fail("invalid TIFF file: its strips are too large");
  const std::size_t row_stride = std::size_t{f.width} * pixel_stride;
  std::vector<T> buffer(strip_bytes / sizeof(T) + 1);
  for (unsigned plane = 0; plane < planes; ++plane) {
    if (!wanted(plane)) continue;
    for (std::uint32_t y = 0; y < f.height; y += rows_per_strip) {
      const std::uint32_t rows = std::min(rows_per_strip, f.height - y);
      const tmsize_t expected = tmsize_t(tiff.v_strip_size64(tif, rows));
      const tstrip_t strip = tiff.compute_strip(tif, y, std::uint16_t(plane));
      if (tiff.read_encoded_strip(tif, strip, buffer.data(), expected) < expected) {
        return fail(tiff_failure(error, "a strip is truncated"));
      }
      place_block<T>(buffer.data(), 0, y, f.width, rows, row_stride, pixel_stride,
                     separate ? int(plane) : -1, plan.map, image);
    }
  }
  return {};
}

template <class T>
void finish_samples(Image& image, const NativePlan& plan) {
  // `one` is 1.0 for floats and the type's maximum for integers. Inversion and un-premultiplying
  // touch only colour channels, never alpha.
  constexpr bool FLOATING = std::is_floating_point_v<T>;
  const T one = FLOATING ? T(1) : std::numeric_limits<T>::max();
  const unsigned channels = image.channels();
  const bool alpha = has_alpha(image.layout());
  const unsigned colours = alpha ? channels - 1 : channels;
  auto samples = image.samples<T>();
  for (std::size_t i = 0; i < samples.size(); i += channels) {
    T* pixel = samples.data() + i;
    // Inversion runs before un-premultiplying, so white-is-zero grey is turned round before it is
    // divided by alpha.
    if (plan.invert) {
      for (unsigned c = 0; c < colours; ++c) pixel[c] = T(one - pixel[c]);
    }
    if (plan.premultiplied) {
      const T a = pixel[channels - 1];
      // Pixels with zero alpha keep their stored colour, since dividing by zero is undefined.
      if (a == T(0)) continue;
      for (unsigned c = 0; c < colours; ++c) {
        if constexpr (FLOATING) {
          pixel[c] = pixel[c] / a;
        } else {
          // Rounded division. Example in u8: colour 64 with alpha 128 gives (64·255 + 64) / 128 =
          // 128. Values where colour exceeds alpha are capped at `one`.
          const std::uint64_t value = (std::uint64_t{pixel[c]} * one + a / 2) / a;
          pixel[c] = T(std::min<std::uint64_t>(value, one));
        }
      }
    }
  }
}

ImageResult<Image> read_through_rgba(const Tiff& tiff, TIFF* tif, const TiffFields& f,
                                     ErrorText& error);

// The pixels in stored order: natively where our model has the layout, through libtiff's RGBA
// reader otherwise.
ImageResult<Image> read_pixels(const Tiff& tiff, TIFF* tif, const TiffFields& fields,
                               ErrorText& error) {
  // The size check runs before the Image is allocated. finish_samples runs only after a successful
  // read, so a failed read is never post-processed.
  const auto plan = plan_native(tiff, tif, fields);
  if (!plan) return read_through_rgba(tiff, tif, fields, error);
  if (auto allowed = check_decode_allocation(fields.width, fields.height, plan->layout, plan->type);
      !allowed) {
    return fail(allowed.error());
  }
  Image image(fields.width, fields.height, plan->layout, plan->type);
  Status read;
  switch (plan->type) {
    case SampleType::u8:
      read = read_native<std::uint8_t>(tiff, tif, fields, *plan, image, error);
      if (read) finish_samples<std::uint8_t>(image, *plan);
      break;
    case SampleType::u16:
      read = read_native<std::uint16_t>(tiff, tif, fields, *plan, image, error);
      if (read) finish_samples<std::uint16_t>(image, *plan);
      break;
    case SampleType::f32:
      read = read_native<float>(tiff, tif, fields, *plan, image, error);
      if (read) finish_samples<float>(image, *plan);
      break;
  }
  if (!read) return fail(read.error());
  return image;
}

// rgba_image_ok writes its reason into `message` when it refuses the file. This path always
// produces 8-bit samples, whatever the file's depth.
ImageResult<Image> read_through_rgba(const Tiff& tiff, TIFF* tif, const TiffFields& f,
                                     ErrorText& error) {
  char message[1024] = {};
  if (!tiff.rgba_image_ok(tif, message))
    return fail(std::string("unsupported TIFF layout: ") + message);
  if (auto allowed =
          check_decode_allocation(f.width, f.height, ChannelLayout::rgba, SampleType::u8);
      !allowed) {
    return fail(allowed.error());
  }
  // One packed 32-bit RGBA value per pixel, unpacked with TIFFGetR and its kin below.
  std::vector<std::uint32_t> raster(std::size_t{f.width} * f.height);
  // Asking for the file's own orientation gives the rows and columns as stored (libtiff only
  // mirrors, and cannot turn a picture a quarter); the turn upright is done for every path alike.
  if (!tiff.read_rgba_image_oriented(tif, f.width, f.height, raster.data(), f.orientation, 1)) {
    return fail(tiff_failure(error, "the picture does not decode"));
  }
  // Grey files keep only the red component. Any extra sample gives an alpha channel, so each pixel
  // yields 1 to 4 bytes, matching the chosen layout.
  const bool grey =
      f.photometric == PHOTOMETRIC_MINISBLACK || f.photometric == PHOTOMETRIC_MINISWHITE;
  const bool alpha = f.extra_count > 0;
  const ChannelLayout layout = grey ? (alpha ? ChannelLayout::grey_alpha : ChannelLayout::grey)
                                    : (alpha ? ChannelLayout::rgba : ChannelLayout::rgb);
  Image image(f.width, f.height, layout, SampleType::u8);
  std::uint8_t* out = image.samples<std::uint8_t>().data();
  for (const std::uint32_t pixel : raster) {
    *out++ = std::uint8_t(TIFFGetR(pixel));
    if (!grey) {
      *out++ = std::uint8_t(TIFFGetG(pixel));
      *out++ = std::uint8_t(TIFFGetB(pixel));
    }
    if (alpha) *out++ = std::uint8_t(TIFFGetA(pixel));
  }
  return image;
}

}  // namespace

// Opens without a mapping, so libtiff reads only what the header needs through tiff_read.
// Quarter-turn orientations report width and height swapped, giving the size after the picture is
// turned upright.
ImageResult<ImageSize> tiff_size(ByteSource& source) {
  const Result<Tiff>& library = tiff_library();
  if (!library) return missing_library(library.error());
  const Tiff& tiff = *library;
  TiffInput input{&source, nullptr, 0};
  ErrorText error;
  TiffWarnings warnings;
  TiffPointer tif = open_tiff(tiff, input, error, warnings);
  if (!tif) return fail(tiff_failure(error, "cannot read the header"));
  std::uint32_t width = 0, height = 0;
  if (!tiff.get_field(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !tiff.get_field(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    return fail("invalid TIFF file: the picture size is missing");
  }
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  tiff.get_field_defaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  if (swaps_sides(orientation)) return ImageSize{height, width};
  return ImageSize{width, height};
}

namespace {

// The embedded profile, if it suits the decoded layout, and the turn upright.
Result<Image> finish_picture(const Tiff& tiff, TIFF* tif, const TiffFields& fields, Image image) {
  // The profile pointer is read while `tif` is still open, so this must run before the handle is
  // closed. A profile that profile_to_keep rejects fails the whole decode.
  std::uint32_t profile_length = 0;
  const std::uint8_t* profile = nullptr;
  if (tiff.get_field(tif, TIFFTAG_ICCPROFILE, &profile_length, &profile) && profile &&
      profile_length > 0) {
    Result<std::vector<std::uint8_t>> kept =
        profile_to_keep(std::span(profile, profile_length), image.layout());
    if (!kept) return fail(kept.error());
    image.set_icc_profile(std::move(*kept));
  }
  // The turn upright comes last, so native and RGBA pictures are turned alike.
  return apply_orientation(std::move(image), fields.orientation);
}

}  // namespace

// `source` and `input` are declared before `tif`, so the handle is destroyed first and never
// outlives the data it reads.
ImageResult<Image> decode_tiff(std::span<const std::uint8_t> bytes) {
  const Result<Tiff>& library = tiff_library();
  if (!library) return missing_library(library.error());
  const Tiff& tiff = *library;
  MemorySource source(bytes);
  TiffInput input{&source, bytes.data(), 0};
  ErrorText error;
  TiffWarnings warnings;
  TiffPointer tif = open_tiff(tiff, input, error, warnings);
  if (!tif) return fail(tiff_failure(error, "cannot read the header"));
  const TiffFields fields = read_fields(tiff, tif.get());
  if (auto empty = check_nonempty(fields.width, fields.height, "TIFF"); !empty)
    return fail(empty.error());

  auto decoded = read_pixels(tiff, tif.get(), fields, error);
  if (!decoded) return fail(decoded.error());
  // Checked only after the pixels are read. libtiff's JPEG codec reports success after filling the
  // missing rows with grey, so this flag is the only sign that data is missing.
  if (warnings.jpeg_data_ended)
    return fail("invalid TIFF file: its JPEG data ends before the last row");
  return finish_picture(tiff, tif.get(), fields, std::move(*decoded));
}

}  // namespace pictaro::imaging::detail
