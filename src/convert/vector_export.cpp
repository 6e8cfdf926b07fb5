#include "convert/vector_export.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdint>
#include <random>
#include <unistd.h>
#include <utility>

#include "convert/file_ops.h"
#include "convert/limit_size.h"
#include "convert/utf8.h"
#include "imaging/codecs.h"
#include "imaging/color_profile.h"
#include "intake/preview.h"
#ifndef PICTARO_WITHOUT_TRACER
#include "trace/converter/trace_file.h"
#endif

namespace pictaro::convert {
namespace {

constexpr std::string_view PATH_ELEMENT = "<path";
constexpr int PRIVATE_NAME_ATTEMPTS = 64;

std::string random_tag() {
  std::random_device source;
  const std::uint64_t value = (std::uint64_t{source()} << 32) | source();
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string tag(12, '0');
  for (std::size_t i = 0; i < tag.size(); ++i) tag[i] = DIGITS[(value >> (4 * i)) & 0xF];
  return tag;
}

// Creates a file of our own in the output folder. The first name is the preferred one; if it
// is taken (another export in this process, or anyone else's file) a random name follows.
Result<TemporaryFile> create_private_file(const std::string& folder, const std::string& preferred,
                                          std::string_view suffix) {
  const std::string prefix = ".pictaro-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < PRIVATE_NAME_ATTEMPTS; ++attempt) {
    const std::string name =
        attempt == 0 && !preferred.empty() ? preferred : prefix + random_tag() + std::string(suffix);
    const std::string path = join_path(folder, name);
    CreateOutcome created = create_new_file(path);
    if (created.error == 0) {
      if (const int close_error = created.file.close(); close_error != 0) {
        ::unlink(path.c_str());
        return fail(os_message(close_error));
      }
      return TemporaryFile(path);
    }
    if (created.error != EEXIST) return fail(os_message(created.error));
  }
  return fail(os_message(EEXIST));
}

// The scaled copy: a PNG in the image's own layout, written into a file this export created.
Result<TemporaryFile> write_scaled_copy(imaging::Image scaled, const std::string& folder) {
  auto copy = create_private_file(folder, trace_copy_name(), "-trace.png");
  if (!copy) return fail(std::move(copy.error()));
  FileHandle file(::open(copy->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (!file.is_open()) return fail(os_message(errno));
  FileSink sink(file.get());
  // The copy lives only while the tracer reads it, so it is compressed for speed.
  Status encoded = imaging::encode_png(scaled, sink, imaging::PngSpeed::fast);
  if (encoded) sink.flush();
  if (sink.error() != 0) return fail(os_message(sink.error()));
  if (!encoded) return fail(std::move(encoded.error()));
  if (const int close_error = file.close(); close_error != 0) return fail(os_message(close_error));
  return std::move(*copy);
}

Status run_tracer(const std::string& input, const std::string& output,
                  const linewise::TraceSettings& settings) {
#ifdef PICTARO_WITHOUT_TRACER
  (void)input;
  (void)output;
  (void)settings;
  return fail("Vector tracing failed: this build has no tracer.");
#else
  Status traced = linewise::trace_file_to_svg(input, output, settings);
  if (!traced) return fail("Vector tracing failed: " + traced.error());
  return {};
#endif
}

}  // namespace

linewise::TraceSettings build_trace_settings(const ConvertOptions& options) {
  linewise::TraceSettings settings;
  settings.monochrome = options.color_mode == "binary";
  settings.speckle_size = options.speckle;
  settings.color_bits = options.color_precision;
  const bool photo = options.preset == "photo";
  settings.layer_contrast = photo ? 48 : 16;
  settings.corner_angle = photo ? 180 : 60;
  settings.segment_length = 4.0;
  settings.max_iterations = 10;
  settings.splice_angle = 45;
  return settings;
}

std::size_t count_vector_paths(std::string_view svg_text) {
  std::size_t count = 0;
  for (std::size_t at = svg_text.find(PATH_ELEMENT); at != std::string_view::npos;
       at = svg_text.find(PATH_ELEMENT, at + PATH_ELEMENT.size())) {
    ++count;
  }
  return count;
}

Result<ExportResult> export_vector(const std::string& input_path, imaging::Image image,
                                   const OutputTarget& target, const ConvertOptions& options) {
  const linewise::TraceSettings settings = build_trace_settings(options);
  const std::string& folder = target.name.folder;
  // The document's fills are sRGB colours, so the tracer clusters sRGB values.
  auto srgb = imaging::convert_to_srgb(std::move(image));
  if (!srgb) return fail("Vector tracing failed: " + srgb.error());
  image = std::move(*srgb);

  // The tracer sees no more pixels than max_dimension allows; below it, the source file itself.
  TemporaryFile scaled_copy;
  const std::uint32_t limit = options.max_dimension;
  if (limit != 0 && (image.width() > limit || image.height() > limit)) {
    auto copy = write_scaled_copy(limit_size(std::move(image), limit), folder);
    if (!copy) return fail(std::move(copy.error()));
    scaled_copy = std::move(*copy);
  }
  image = imaging::Image();  // the tracer decodes its own input

  // The tracer creates-or-truncates its output, so it writes a name this export created for
  // itself; only a finished, checked document is moved to a public name, and never over a file.
  auto traced_file = create_private_file(folder, {}, ".svg.tmp");
  if (!traced_file) return fail(std::move(traced_file.error()));
  const std::string& tracer_input = scaled_copy.active() ? scaled_copy.path() : input_path;
  Status traced = run_tracer(tracer_input, traced_file->path(), settings);
  scaled_copy.remove();
  if (!traced) return fail(std::move(traced.error()));

  auto text = read_whole_file(traced_file->path());
  if (text && !valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (text && text->find(PATH_ELEMENT) == std::string::npos) {
    return fail("Tracer did not produce any SVG vector paths.");
  }

  auto placed = take_output_name(target, [&traced_file](const std::string& path) {
    return move_no_replace(traced_file->path(), path);
  });
  if (!placed) return fail(std::move(placed.error()));
  traced_file->release();
  // A document that could not be read back still stays where the user asked for it.
  if (!text) return fail(std::move(text.error()));

  ExportResult result;
  result.output_path = std::move(*placed);
  result.vector_paths = count_vector_paths(*text);
  result.preview_data_url = intake::svg_data_url(*text);
  return result;
}

}  // namespace pictaro::convert
