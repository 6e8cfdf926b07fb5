#include "convert/vector_export.h"

#include <utility>

#include "convert/file_ops.h"
#include "convert/limit_size.h"
#include "convert/output_file.h"
#include "convert/trace_resolution.h"
#include "imaging/color_profile.h"
#include "intake/preview.h"

namespace pictaro::convert {
namespace {

// Writes the finished document under the chosen name, or the next free one, whole or not at all.
Result<std::string> write_document(const std::string& text, const OutputTarget& target) {
  auto pending = PendingOutput::create(target.name.folder);
  if (!pending) return fail(std::move(pending.error()));
  FileSink sink(pending->fd());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!sink.write({bytes, text.size()}) || !sink.flush()) return fail(os_message(sink.error()));
  return pending->publish(target);
}

}  // namespace

pictaro::trace::TraceSettings build_trace_settings(const ConvertSettings& options) {
  pictaro::trace::TraceSettings settings;
  settings.monochrome = options.color_mode == ColorMode::binary;
  settings.speckle_size = options.speckle;
  settings.color_bits = options.color_precision;
  const bool photo = options.preset == TracePreset::photo;
  settings.layer_contrast = photo ? 48 : 16;
  settings.corner_angle = photo ? 180 : 60;
  settings.segment_length = 4.0;
  settings.max_iterations = 10;
  settings.splice_angle = 45;
  return settings;
}

Result<ExportResult> export_vector(imaging::Image image, const OutputTarget& target,
                                   const ConvertSettings& options, Preview preview) {
  const pictaro::trace::TraceSettings settings = build_trace_settings(options);
  // The document's fills are sRGB colours, so the tracer clusters sRGB values.
  auto srgb = imaging::convert_to_srgb(std::move(image));
  if (!srgb) return fail("Vector tracing failed: " + srgb.error());
  image = std::move(*srgb);

  // The tracer sees no more pixels than max_dimension allows.
  if (options.max_dimension != 0) image = limit_size(std::move(image), options.max_dimension);
  Result<ResolvedTrace> traced =
      trace_at_resolution(std::move(image), settings, options.trace_resolution);
  if (!traced) return fail("Vector tracing failed: " + traced.error());
  // Every shape is written as one path element.
  if (traced->document.shapes.empty()) return fail("Tracer did not produce any SVG vector paths.");

  const std::size_t vector_paths = traced->document.shapes.size();
  const std::string text = pictaro::trace::to_svg_text(traced->document);
  traced->document = pictaro::trace::SvgDocument();

  auto written = write_document(text, target);
  if (!written) return fail(std::move(written.error()));

  ExportResult result;
  result.output_path = std::move(*written);
  result.vector_paths = vector_paths;
  if (preview == Preview::make) result.preview_data_url = intake::svg_data_url(text);
  return result;
}

}  // namespace pictaro::convert
