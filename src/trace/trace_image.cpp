/*
 * Turns pixels and settings into a traced document. Angles given in degrees become radians for the
 * outline fitter, and a picture's samples are thresholded into a 64-pixel-per-word bit mask. In
 * black and white, each connected cluster of that mask is cut out and outlined as an opaque black
 * shape. trace_image chooses between that path and colour tracing, and both use outline_settings.
 * trace_bits checks the job control for cancellation before the cluster scan and before each
 * cluster, so a cancel stops the work with the stopped message.
 */
#include "trace/trace_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "trace/clusters/clusters.h"
#include "trace/color_trace.h"
#include "trace/paths/compound.h"
#include "trace/paths/smooth.h"

namespace pictaro::trace {

double to_radians(std::int32_t degrees) {
  // For example, 90 degrees gives 0.5 times PI.
  return (static_cast<double>(degrees) / 180.0) * pictaro::trace::PI;
}

pictaro::trace::OutlineSettings outline_settings(const TraceSettings& settings) {
  pictaro::trace::OutlineSettings outline;
  outline.corner_angle = to_radians(settings.corner_angle);
  outline.segment_length = settings.segment_length;
  outline.max_iterations = settings.max_iterations;
  outline.splice_angle = to_radians(settings.splice_angle);
  outline.control = settings.control;
  return outline;
}

pictaro::trace::BitImage threshold_samples(const std::uint8_t* samples, std::size_t stride,
                                           std::uint64_t width, std::uint64_t height) {
  pictaro::trace::BitImage bits(width, height);
  const std::uint64_t count = width * height;
  std::uint64_t start = 0;
  std::uint64_t word = 0;
  if (stride == 1) {
    // Grey pictures, eight pixels at a time: a pixel is black when the top bit of its byte is
    // clear, and one multiplication gathers those eight bits into one byte, pixel i to bit i.
    constexpr std::uint64_t TOP_BITS = 0x8080808080808080ull;
    // A clear top bit means the sample is below 128, so ~eight & TOP_BITS keeps bit 7 of each
    // black byte. GATHER moves byte k's bit 7 to bit 56 + k (for byte 0, its 2^49 term takes bit 7
    // to bit 56), and the shift by 56 leaves the eight results in one byte.
    constexpr std::uint64_t GATHER = 0x0002040810204081ull;
    for (; start + 64 <= count; start += 64, ++word) {
      std::uint64_t on = 0;
      for (unsigned group = 0; group < 8; ++group) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, samples + start + 8 * std::size_t{group}, 8);
        // Swapping on big-endian machines keeps the first pixel in the lowest byte, so pixel i
        // still lands on bit i.
        if constexpr (std::endian::native == std::endian::big) eight = std::byteswap(eight);
        on |= (((~eight & TOP_BITS) * GATHER) >> 56) << (8 * group);
      }
      bits.set_word(word, on);
    }
  }
  // This loop covers every strided picture and the pixels left over when the count is not a
  // multiple of 64. The bits of a partial last word above the last pixel stay zero.
  for (; start < count; start += 64, ++word) {
    const std::uint64_t end = std::min<std::uint64_t>(start + 64, count);
    std::uint64_t on = 0;
    for (std::uint64_t i = start; i < end; ++i) {
      on |= std::uint64_t{samples[i * stride] < 128} << (i - start);
    }
    bits.set_word(word, on);
  }
  return bits;
}

pictaro::trace::BitImage threshold_red(std::span<const std::uint8_t> rgba, std::uint64_t width,
                                       std::uint64_t height) {
  return threshold_samples(rgba.data(), 4, width, height);
}

pictaro::Result<SvgDocument> trace_bits(const pictaro::trace::BitImage& bits,
                                        const TraceSettings& settings) {
  pictaro::trace::OutlineSettings outline = outline_settings(settings);
  outline.frame = pictaro::trace::PixelRect{0, 0, static_cast<std::int32_t>(bits.width()),
                                            static_cast<std::int32_t>(bits.height())};
  SvgDocument document;
  document.width = bits.width();
  document.height = bits.height();
  JobControl* control = settings.control;
  enter_stage(control, JobStage::clustering);
  if (is_cancelled(control)) return pictaro::fail(std::string(STOPPED_MESSAGE));
  const std::vector<pictaro::trace::ClusterSummary> clusters = pictaro::trace::scan_clusters(bits);
  enter_stage(control, JobStage::fitting);
  std::uint64_t fitted = 0;
  // Clusters are cut out of the picture one at a time, so only the current one's mask is held.
  for (const pictaro::trace::ClusterSummary& cluster : clusters) {
    if (is_cancelled(control)) return pictaro::fail(std::string(STOPPED_MESSAGE));
    // Progress counts every cluster, including those the speckle test then drops.
    report_progress(control, fitted++, clusters.size());
    if (!pictaro::trace::passes_speckle(cluster.area, settings.speckle_size)) continue;
    pictaro::Result<pictaro::trace::CompoundOutline> shape =
        pictaro::trace::outline_cut(pictaro::trace::fill_cluster(bits, cluster), outline);
    // The first cluster that fails to outline ends the whole trace with its error, and no partial
    // document is returned.
    if (!shape) return pictaro::fail(std::move(shape.error()));
    document.shapes.push_back(
        SvgShape{std::move(*shape), pictaro::trace::PixelColor{0, 0, 0, 255}});
  }
  return document;
}

pictaro::Result<SvgDocument> trace_image(pictaro::trace::ColorRaster raster,
                                         const TraceSettings& settings) {
  if (settings.monochrome) {
    // Black and white skips colour tracing entirely, thresholding the raster's own bytes without a
    // copy.
    return trace_bits(threshold_red(raster.bytes, raster.width, raster.height), settings);
  }
  return trace_color(std::move(raster), outline_settings(settings), settings);
}

}  // namespace pictaro::trace
