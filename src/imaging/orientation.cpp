#include "imaging/orientation.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/shared_library.h"

namespace pictaro::imaging::detail {
namespace {

constexpr std::uint8_t EXIF_HEADER[6] = {'E', 'x', 'i', 'f', 0, 0};

// The libexif functions used here; the library is opened when the first Exif block is read.
#define EXIF_FUNCTIONS(F)                          \
  F(data_new, exif_data_new)                       \
  F(data_unref, exif_data_unref)                   \
  F(data_unset_option, exif_data_unset_option)     \
  F(data_load_data, exif_data_load_data)           \
  F(data_get_byte_order, exif_data_get_byte_order) \
  F(content_get_entry, exif_content_get_entry)     \
  F(get_short, exif_get_short)
PICTARO_LIBRARY_FUNCTIONS(Exif, EXIF_FUNCTIONS);

const Result<Exif>& exif_library() { return library_functions<Exif, EXIF_LIBRARY>(); }

// For the four orientations that exchange rows and columns: where the upright pixel (x, y)
// lies in the stored `width` x `height` picture. The stored rows are the upright picture's
// columns, the first of them its left side (5, 8) or right side (6, 7); the stored columns are
// its rows, the first of them its top (5, 6) or bottom (7, 8).
struct StoredAt {
  std::uint32_t x, y;
};

StoredAt stored_position(int orientation, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height) {
  switch (orientation) {
    case 5:
      return {y, x};
    case 6:
      return {y, height - 1 - x};
    case 7:
      return {width - 1 - y, height - 1 - x};
    case 8:
      return {width - 1 - y, x};
    default:
      return {x, y};
  }
}

// Mirrors each row, in place.
template <std::size_t N>
void mirror_rows(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
  std::uint8_t swap[N];
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = pixels + std::size_t{y} * width * N;
    for (std::uint32_t left = 0, right = width - 1; left < right; ++left, --right) {
      std::memcpy(swap, row + std::size_t{left} * N, N);
      std::memcpy(row + std::size_t{left} * N, row + std::size_t{right} * N, N);
      std::memcpy(row + std::size_t{right} * N, swap, N);
    }
  }
}

void flip_rows(std::span<std::uint8_t> pixels, std::size_t row_bytes, std::uint32_t height) {
  for (std::uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels.begin() + std::ptrdiff_t(top * row_bytes),
                     pixels.begin() + std::ptrdiff_t((top + 1) * row_bytes),
                     pixels.begin() + std::ptrdiff_t(bottom * row_bytes));
  }
}

// Square blocks keep both the rows read and the rows written in the cache while a picture is
// turned a quarter; walking whole rows would touch a new cache line for every pixel read.
constexpr std::uint32_t TURN_BLOCK = 32;

template <std::size_t N>
void turn_quarter(const std::uint8_t* stored, std::uint32_t width, std::uint32_t height,
                  int orientation, std::uint8_t* upright) {
  const std::uint32_t upright_width = height;
  const std::uint32_t upright_height = width;
  for (std::uint32_t by = 0; by < upright_height; by += TURN_BLOCK) {
    const std::uint32_t y_end = std::min(upright_height, by + TURN_BLOCK);
    for (std::uint32_t bx = 0; bx < upright_width; bx += TURN_BLOCK) {
      const std::uint32_t x_end = std::min(upright_width, bx + TURN_BLOCK);
      for (std::uint32_t y = by; y < y_end; ++y) {
        std::uint8_t* out = upright + (std::size_t{y} * upright_width + bx) * N;
        for (std::uint32_t x = bx; x < x_end; ++x, out += N) {
          const StoredAt at = stored_position(orientation, x, y, width, height);
          std::memcpy(out, stored + (std::size_t{at.y} * width + at.x) * N, N);
        }
      }
    }
  }
}

template <std::size_t N>
Image reorient(Image image, int orientation) {
  const std::uint32_t width = image.width();
  const std::uint32_t height = image.height();
  std::span<std::uint8_t> pixels = image.bytes();
  switch (orientation) {
    case 2:
      mirror_rows<N>(pixels.data(), width, height);
      return image;
    case 3:
      mirror_rows<N>(pixels.data(), width, height);
      flip_rows(pixels, std::size_t{width} * N, height);
      return image;
    case 4:
      flip_rows(pixels, std::size_t{width} * N, height);
      return image;
    default:
      break;
  }
  Image upright(height, width, image.layout(), image.sample_type());
  turn_quarter<N>(pixels.data(), width, height, orientation, upright.bytes().data());
  upright.set_icc_profile(image.icc_profile());
  return upright;
}

}  // namespace

Result<int> exif_orientation(std::span<const std::uint8_t> exif) {
  const Result<Exif>& library = exif_library();
  if (!library) return fail(library.error());
  const Exif& libexif = *library;
  // libexif finds the data behind the Exif header; PNG and most WebP files store it bare.
  std::vector<std::uint8_t> block;
  const bool has_header =
      exif.size() >= sizeof EXIF_HEADER && std::memcmp(exif.data(), EXIF_HEADER, 6) == 0;
  if (!has_header) {
    block.reserve(sizeof EXIF_HEADER + exif.size());
    block.insert(block.end(), std::begin(EXIF_HEADER), std::end(EXIF_HEADER));
    block.insert(block.end(), exif.begin(), exif.end());
    exif = block;
  }
  // Released by the loaded library's own function.
  std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(libexif.data_new(),
                                                             libexif.data_unref);
  if (!data) return ORIENTATION_UPRIGHT;
  // Read the block as it is: no entries added, removed or "corrected" on the way in.
  libexif.data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  libexif.data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  const auto size = static_cast<unsigned int>(std::min<std::size_t>(exif.size(), 0xffffffffu));
  libexif.data_load_data(data.get(), exif.data(), size);
  const ExifEntry* entry = libexif.content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2 ||
      !entry->data) {
    return ORIENTATION_UPRIGHT;
  }
  const int value = libexif.get_short(entry->data, libexif.data_get_byte_order(data.get()));
  return value >= 1 && value <= 8 ? value : ORIENTATION_UPRIGHT;
}

Image apply_orientation(Image image, int orientation) {
  if (orientation < 2 || orientation > 8 || image.empty()) return image;
  switch (image.channels() * sample_bytes(image.sample_type())) {
    case 1:
      return reorient<1>(std::move(image), orientation);
    case 2:
      return reorient<2>(std::move(image), orientation);
    case 3:
      return reorient<3>(std::move(image), orientation);
    case 4:
      return reorient<4>(std::move(image), orientation);
    case 6:
      return reorient<6>(std::move(image), orientation);
    case 8:
      return reorient<8>(std::move(image), orientation);
    case 12:
      return reorient<12>(std::move(image), orientation);
    case 16:
      return reorient<16>(std::move(image), orientation);
    default:
      return image;
  }
}

}  // namespace pictaro::imaging::detail
