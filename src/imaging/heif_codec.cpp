// HEIC and AVIF through libheif, which hands the compressed pictures to its HEVC (libde265) and
// AV1 (dav1d, libaom) decoders and applies the file's rotation, mirror and crop itself. The
// library is opened when the first HEIF file is read.

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "common/shared_library.h"
#include "imaging/color_profile.h"
#include "imaging/formats.h"

namespace pictaro::imaging {
namespace {

static_assert(LIBHEIF_NUMERIC_VERSION >= ((1 << 24) | (15 << 16)),
              "libheif.so.1 from 1.15 on: the decoding options and reader used here");

// The libheif functions used here.
#define HEIF_FUNCTIONS(F)                                                      \
  F(init, heif_init)                                                           \
  F(context_alloc, heif_context_alloc)                                         \
  F(context_free, heif_context_free)                                           \
  F(read_from_memory_without_copy, heif_context_read_from_memory_without_copy) \
  F(read_from_reader, heif_context_read_from_reader)                           \
  F(get_primary_image_handle, heif_context_get_primary_image_handle)           \
  F(handle_release, heif_image_handle_release)                                 \
  F(handle_width, heif_image_handle_get_width)                                 \
  F(handle_height, heif_image_handle_get_height)                               \
  F(ispe_width, heif_image_handle_get_ispe_width)                              \
  F(ispe_height, heif_image_handle_get_ispe_height)                            \
  F(has_alpha_channel, heif_image_handle_has_alpha_channel)                    \
  F(luma_bits, heif_image_handle_get_luma_bits_per_pixel)                      \
  F(chroma_bits, heif_image_handle_get_chroma_bits_per_pixel)                  \
  F(color_profile_type, heif_image_handle_get_color_profile_type)              \
  F(raw_color_profile_size, heif_image_handle_get_raw_color_profile_size)      \
  F(raw_color_profile, heif_image_handle_get_raw_color_profile)                \
  F(nclx_color_profile, heif_image_handle_get_nclx_color_profile)              \
  F(nclx_free, heif_nclx_color_profile_free)                                   \
  F(metadata_count, heif_image_handle_get_number_of_metadata_blocks)           \
  F(metadata_ids, heif_image_handle_get_list_of_metadata_block_IDs)            \
  F(metadata_type, heif_image_handle_get_metadata_type)                        \
  F(metadata_content_type, heif_image_handle_get_metadata_content_type)        \
  F(metadata_size, heif_image_handle_get_metadata_size)                        \
  F(metadata, heif_image_handle_get_metadata)                                  \
  F(decoding_options_alloc, heif_decoding_options_alloc)                       \
  F(decoding_options_free, heif_decoding_options_free)                         \
  F(decode_image, heif_decode_image)                                           \
  F(image_release, heif_image_release)                                         \
  F(image_width, heif_image_get_width)                                         \
  F(image_height, heif_image_get_height)                                       \
  F(image_bits, heif_image_get_bits_per_pixel_range)                           \
  F(plane_readonly, heif_image_get_plane_readonly)                             \
  F(have_decoder_for_format, heif_have_decoder_for_format)
PICTARO_LIBRARY_FUNCTIONS(Heif, HEIF_FUNCTIONS);

Result<Heif> load_heif() {
  Heif heif{};
  if (Status bound = bind_library(HEIF_LIBRARY, heif); !bound) return fail(bound.error());
  // Registers the decoders built into the library; never undone, like the library's opening.
  if (const heif_error started = heif.init(nullptr); started.code != heif_error_Ok) {
    return fail("Cannot start the HEIF library: " + std::string(started.message));
  }
  return heif;
}

const Result<Heif>& heif_library() {
  static const Result<Heif> loaded = load_heif();
  return loaded;
}

// Each deleter is the library's own function, taken from the loaded library.
using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using DecodedImage = std::unique_ptr<heif_image, decltype(&heif_image_release)>;
using DecodingOptions =
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)>;

std::string message_of(const heif_error& error) {
  return error.message != nullptr && error.message[0] != '\0' ? error.message : "unknown error";
}

// True when the file type box names one of the brands.
bool has_brand(std::span<const std::uint8_t> bytes, std::initializer_list<const char*> brands) {
  if (bytes.size() < 16 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
  const std::size_t end = std::min<std::size_t>(detail::load_be32(bytes.data()), bytes.size());
  for (std::size_t at = 8; at + 4 <= end; at += 4) {
    if (at == 12) continue;  // the minor version, not a brand
    for (const char* brand : brands) {
      if (std::memcmp(bytes.data() + at, brand, 4) == 0) return true;
    }
  }
  return false;
}

bool is_sequence(std::span<const std::uint8_t> bytes) {
  return has_brand(bytes, {"msf1", "avis", "hevs"});
}

// What libheif's refusals mean to someone holding the file.
std::string reading_error(const heif_error& error, bool sequence) {
  if (sequence && error.code == heif_error_Invalid_input &&
      error.subcode == heif_suberror_No_meta_box) {
    // Sequences of pictures (a few phone bursts and animations) can come without any still
    // picture, which is all this library reads.
    return "the file holds no still picture, only a picture sequence";
  }
  if (error.code == heif_error_Unsupported_filetype ||
      (error.code == heif_error_Invalid_input && error.subcode == heif_suberror_No_ftyp_box)) {
    return "not a HEIC or AVIF file";
  }
  return "invalid HEIF file: " + message_of(error);
}

// A file read by libheif and its primary picture; the picture is released before the context.
struct OpenedFile {
  Context context;
  Handle primary;
};

// Reads the file's boxes with `read` (from memory, or through a reader) and finds the primary
// picture. `head` is the start of the file, to tell a sequence without a still picture apart.
template <class Read>
Result<OpenedFile> open_primary(const Heif& heif, Read read, std::span<const std::uint8_t> head) {
  Context context(heif.context_alloc(), heif.context_free);
  if (!context) return fail("not enough memory to read the HEIF file");
  if (const heif_error error = read(context.get()); error.code != heif_error_Ok)
    return fail(reading_error(error, is_sequence(head)));
  heif_image_handle* handle = nullptr;
  const heif_error error = heif.get_primary_image_handle(context.get(), &handle);
  if (error.code != heif_error_Ok) return fail("invalid HEIF file: " + message_of(error));
  return OpenedFile{std::move(context), Handle(handle, heif.handle_release)};
}

Result<OpenedFile> open_in_memory(const Heif& heif, std::span<const std::uint8_t> bytes) {
  return open_primary(
      heif,
      [&](heif_context* context) {
        return heif.read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr);
      },
      bytes);
}

// The header probe reads through libheif's reader interface, which asks only for the boxes that
// describe the pictures and skips over the compressed data.
struct ProbeReader {
  detail::ByteSource* source;
  std::int64_t position = 0;

  static std::int64_t get_position(void* self) { return static_cast<ProbeReader*>(self)->position; }
  static int read(void* data, std::size_t size, void* self) {
    auto* reader = static_cast<ProbeReader*>(self);
    if (reader->position < 0) return 1;
    const std::size_t got = reader->source->read_at(
        std::uint64_t(reader->position), std::span(static_cast<std::uint8_t*>(data), size));
    if (got != size) return 1;
    reader->position += std::int64_t(size);
    return 0;
  }
  static int seek(std::int64_t position, void* self) {
    auto* reader = static_cast<ProbeReader*>(self);
    if (position < 0 || std::uint64_t(position) > reader->source->size()) return 1;
    reader->position = position;
    return 0;
  }
  static heif_reader_grow_status wait_for_file_size(std::int64_t target, void* self) {
    const auto* reader = static_cast<ProbeReader*>(self);
    return target < 0 || std::uint64_t(target) > reader->source->size()
               ? heif_reader_grow_status_size_beyond_eof
               : heif_reader_grow_status_size_reached;
  }
};

// The coded size (the ispe property) when it is larger than the shown one, turned to match it.
ImageSize decoding_size(const Heif& heif, const heif_image_handle* handle) {
  const ImageSize shown{std::uint32_t(std::max(heif.handle_width(handle), 0)),
                        std::uint32_t(std::max(heif.handle_height(handle), 0))};
  ImageSize coded{std::uint32_t(std::max(heif.ispe_width(handle), 0)),
                  std::uint32_t(std::max(heif.ispe_height(handle), 0))};
  if (std::uint64_t{coded.width} * coded.height <= std::uint64_t{shown.width} * shown.height) {
    return shown;
  }
  if ((shown.width > shown.height) != (coded.width > coded.height)) {
    std::swap(coded.width, coded.height);
  }
  return coded;
}

// The coded primaries, as H.273 numbers them, that are sRGB's (BT.709) or unspecified.
bool srgb_primaries(int code) { return code == 1 || code == 2; }

detail::TransferCurve transfer_curve(int code) {
  switch (code) {
    case 4:
      return detail::TransferCurve::gamma_2_2;
    case 5:
      return detail::TransferCurve::gamma_2_8;
    case 8:
      return detail::TransferCurve::linear;
    case 16:
      return detail::TransferCurve::perceptual_quantizer;
    case 18:
      return detail::TransferCurve::hybrid_log_gamma;
    default:
      return detail::TransferCurve::srgb;
  }
}

// The profile the decoded samples are in: the file's own ICC profile, or one built from its
// coded colour description when that is not sRGB.
Result<std::vector<std::uint8_t>> colour_profile(const Heif& heif,
                                                 const heif_image_handle* handle) {
  const heif_color_profile_type type = heif.color_profile_type(handle);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    std::vector<std::uint8_t> icc(heif.raw_color_profile_size(handle));
    if (icc.empty() || heif.raw_color_profile(handle, icc.data()).code != heif_error_Ok)
      return std::vector<std::uint8_t>{};
    return detail::profile_to_keep(icc, ChannelLayout::rgb);
  }
  if (type != heif_color_profile_type_nclx) return std::vector<std::uint8_t>{};
  heif_color_profile_nclx* nclx = nullptr;
  // The library may hand a description over even when it also reports that some of its codes
  // are unknown: it is ours to free either way.
  const heif_error got = heif.nclx_color_profile(handle, &nclx);
  const std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> owned(
      nclx, heif.nclx_free);
  if (got.code != heif_error_Ok || nclx == nullptr) return std::vector<std::uint8_t>{};
  const int primaries = int(nclx->color_primaries);
  const detail::TransferCurve curve = transfer_curve(int(nclx->transfer_characteristics));
  if (srgb_primaries(primaries) && curve == detail::TransferCurve::srgb)
    return std::vector<std::uint8_t>{};
  detail::Chromaticities chromaticities{0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290};
  if (!srgb_primaries(primaries)) {
    chromaticities = {nclx->color_primary_red_x,   nclx->color_primary_red_y,
                      nclx->color_primary_green_x, nclx->color_primary_green_y,
                      nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                      nclx->color_primary_white_x, nclx->color_primary_white_y};
  }
  return detail::rgb_profile_for(chromaticities, curve);
}

std::string decoding_error(const Heif& heif, const heif_error& error,
                           std::span<const std::uint8_t> bytes) {
  if (error.code == heif_error_Unsupported_feature &&
      error.subcode == heif_suberror_Unsupported_codec) {
    if (has_brand(bytes, {"avif", "avis"}) && !heif.have_decoder_for_format(heif_compression_AV1))
      return "AVIF pictures need an AV1 decoder, and none is installed";
    if (!heif.have_decoder_for_format(heif_compression_HEVC))
      return "HEIC pictures need an HEVC decoder, and none is installed";
    return "the picture is compressed in a way this program cannot decode (" + message_of(error) +
           ")";
  }
  return "invalid HEIF file: " + message_of(error);
}

// Samples of `bits` significant bits, stored in 16-bit words, stretched to the full 16 bits.
void widen(std::uint16_t* row, std::size_t count, int bits) {
  if (bits >= 16 || bits <= 0) return;
  const std::uint32_t top = (1u << bits) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t value = std::min<std::uint32_t>(row[i], top);
    row[i] = std::uint16_t((value * 65535u + top / 2) / top);
  }
}

// The picture as grey (with its alpha) when every pixel is neutral, as it is whenever the file
// holds a monochrome picture: libheif 1.15 tells that only from a picture decoded in its own
// colour space, which would leave the conversion of every colour picture to us, so its RGB
// conversion (the grey level in all three channels) is undone here, which is exact.
template <class T>
Image grey_if_neutral(Image image) {
  const bool alpha = has_alpha(image.layout());
  const unsigned channels = image.channels();
  const auto samples = std::as_const(image).samples<T>();
  for (std::size_t at = 0; at < samples.size(); at += channels) {
    if (samples[at] != samples[at + 1] || samples[at] != samples[at + 2]) return image;
  }
  Image grey(image.width(), image.height(), alpha ? ChannelLayout::grey_alpha : ChannelLayout::grey,
             image.sample_type());
  const auto out = grey.samples<T>();
  std::size_t to = 0;
  for (std::size_t at = 0; at < samples.size(); at += channels) {
    out[to++] = samples[at];
    if (alpha) out[to++] = samples[at + 3];
  }
  return grey;
}

// The Exif block of a HEIF file starts with the offset of its TIFF header from the end of that
// offset; what lies between is usually "Exif\0\0".
std::vector<std::uint8_t> exif_tiff_data(std::span<const std::uint8_t> block) {
  if (block.size() < 4) return {};
  const std::uint64_t offset = 4 + std::uint64_t{detail::load_be32(block.data())};
  if (offset >= block.size()) return {};
  return std::vector<std::uint8_t>(block.begin() + std::ptrdiff_t(offset), block.end());
}

}  // namespace

namespace detail {

ImageResult<ImageSize> heif_size(ByteSource& source) {
  const Result<Heif>& library = heif_library();
  if (!library) return missing_library(library.error());
  const Heif& heif = *library;
  ProbeReader state{&source};
  const heif_reader reader{1, ProbeReader::get_position, ProbeReader::read, ProbeReader::seek,
                           ProbeReader::wait_for_file_size};
  std::uint8_t head[SNIFF_BYTES] = {};
  const std::size_t got = source.read_at(0, head);
  auto file = open_primary(
      heif,
      [&](heif_context* context) {
        return heif.read_from_reader(context, &reader, &state, nullptr);
      },
      std::span<const std::uint8_t>(head, got));
  if (!file) return fail(file.error());
  return decoding_size(heif, file->primary.get());
}

ImageResult<Image> decode_heif(std::span<const std::uint8_t> bytes) {
  const Result<Heif>& library = heif_library();
  if (!library) return missing_library(library.error());
  const Heif& heif = *library;
  auto file = open_in_memory(heif, bytes);
  if (!file) return fail(file.error());
  const Handle& handle = file->primary;

  const bool alpha = heif.has_alpha_channel(handle.get()) != 0;
  const bool wide = std::max(heif.luma_bits(handle.get()), heif.chroma_bits(handle.get())) > 8;
  const ChannelLayout layout = alpha ? ChannelLayout::rgba : ChannelLayout::rgb;
  const SampleType type = wide ? SampleType::u16 : SampleType::u8;
  const ImageSize size = decoding_size(heif, handle.get());
  if (Status nonempty = check_nonempty(size.width, size.height, "HEIF"); !nonempty)
    return fail(nonempty.error());
  if (auto allowed = check_decode_allocation(size.width, size.height, layout, type); !allowed)
    return fail(allowed.error());

  auto profile = colour_profile(heif, handle.get());
  if (!profile) return fail(profile.error());

  const DecodingOptions options(heif.decoding_options_alloc(), heif.decoding_options_free);
  if (!options) return fail("not enough memory to decode the HEIF file");
  const heif_chroma chroma =
      wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* decoded_image = nullptr;
  const heif_error decoded =
      heif.decode_image(handle.get(), &decoded_image, heif_colorspace_RGB, chroma, options.get());
  const DecodedImage picture(decoded_image, heif.image_release);
  if (decoded.code != heif_error_Ok || !picture) return fail(decoding_error(heif, decoded, bytes));

  const int width = heif.image_width(picture.get(), heif_channel_interleaved);
  const int height = heif.image_height(picture.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane = heif.plane_readonly(picture.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || width <= 0 || height <= 0 ||
      std::uint64_t{std::uint32_t(width)} * std::uint32_t(height) >
          std::uint64_t{size.width} * size.height) {
    return fail("invalid HEIF file: the decoded picture is not the size the file gives");
  }
  Image image(std::uint32_t(width), std::uint32_t(height), layout, type);
  const std::size_t row_bytes = image.row_samples() * sample_bytes(type);
  if (std::size_t(stride) < row_bytes)
    return fail("invalid HEIF file: the decoded picture is not the size the file gives");
  const int bits = heif.image_bits(picture.get(), heif_channel_interleaved);
  std::span<std::uint8_t> out = image.bytes();
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    std::uint8_t* row = out.data() + std::size_t{y} * row_bytes;
    std::memcpy(row, plane + std::size_t{y} * std::size_t(stride), row_bytes);
    if (wide) widen(reinterpret_cast<std::uint16_t*>(row), image.row_samples(), bits);
  }
  // A colour profile describes colour samples; a picture that has one stays in colour.
  if (!profile->empty()) {
    image.set_icc_profile(std::move(*profile));
    return image;
  }
  return wide ? grey_if_neutral<std::uint16_t>(std::move(image))
              : grey_if_neutral<std::uint8_t>(std::move(image));
}

Result<EmbeddedMetadata> heif_metadata(std::span<const std::uint8_t> bytes) {
  const Result<Heif>& library = heif_library();
  if (!library) return fail(library.error());
  const Heif& heif = *library;
  auto file = open_in_memory(heif, bytes);
  if (!file) return fail(file.error());
  const Handle& handle = file->primary;

  EmbeddedMetadata metadata;
  const int count = heif.metadata_count(handle.get(), nullptr);
  std::vector<heif_item_id> ids(std::size_t(std::max(count, 0)));
  const int listed = heif.metadata_ids(handle.get(), nullptr, ids.data(), int(ids.size()));
  ids.resize(std::size_t(std::clamp(listed, 0, int(ids.size()))));
  for (const heif_item_id id : ids) {
    const std::string type = heif.metadata_type(handle.get(), id);
    const std::string content_type = heif.metadata_content_type(handle.get(), id);
    const bool exif = type == "Exif" && metadata.exif.empty();
    const bool xmp =
        type == "mime" && content_type == "application/rdf+xml" && metadata.xmp.empty();
    if (!exif && !xmp) continue;
    std::vector<std::uint8_t> block(heif.metadata_size(handle.get(), id));
    if (block.empty() || heif.metadata(handle.get(), id, block.data()).code != heif_error_Ok)
      continue;
    if (exif) {
      metadata.exif = exif_tiff_data(block);
    } else {
      metadata.xmp = std::move(block);
    }
  }
  const heif_color_profile_type profile = heif.color_profile_type(handle.get());
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    std::vector<std::uint8_t> icc(heif.raw_color_profile_size(handle.get()));
    if (!icc.empty() && heif.raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok)
      metadata.icc = std::move(icc);
  }
  return metadata;
}

}  // namespace detail
}  // namespace pictaro::imaging
