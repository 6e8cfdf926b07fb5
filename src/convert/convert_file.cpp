#include "convert/convert_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <utility>

#include "common/stoppable_work.h"
#include "convert/file_ops.h"
#include "convert/kept_metadata.h"
#include "convert/output_path.h"
#include "convert/raster_export.h"
#include "convert/sub_folder.h"
#include "convert/utf8.h"
#include "convert/vector_export.h"
#include "intake/admission.h"

namespace pictaro::convert {
namespace {

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Peak memory per source pixel, measured with bench/memory.sh on a 60-megapixel RGB picture and
// rounded up; a picture with alpha or 16-bit samples takes more, which the rounding covers.
std::uint64_t peak_bytes_per_pixel(const ConvertSettings& settings) {
  if (settings.format == OutputFormat::svg)
    return settings.color_mode == ColorMode::binary ? 4 : 16;
  if (settings.format == OutputFormat::webp) return 24;
  return 8;
}

}  // namespace

std::uint64_t expected_peak_bytes(const std::string& input_path, const ConvertSettings& settings) {
  auto source = intake::SourcePicture::open(input_path);
  if (!source) return 0;
  return expected_peak_bytes(*source, settings);
}

std::uint64_t expected_peak_bytes(intake::SourcePicture& source, const ConvertSettings& settings) {
  const auto size = source.size();
  if (!size) return 0;
  return std::uint64_t{size->width} * size->height * peak_bytes_per_pixel(settings);
}

// Cheap checks first, so a conversion that cannot succeed fails before touching any file:
// options, then the input's metadata, then the folder, then the name; only then the decode.
Result<ConvertResult> convert_file(const std::string& input_path, const std::string& output_dir,
                                   const ConvertOptions& options, Preview preview,
                                   JobControl* control, std::string_view relative_dir) {
  auto settings = validate_options(options);
  if (!settings) return fail(std::move(settings.error()));
  return convert_file(input_path, output_dir, *settings, preview, control, relative_dir);
}

namespace {

// The source is opened here unless the caller opened it already (to weigh it first).
Result<ConvertResult> run_conversion(const std::string& input_path,
                                     std::optional<intake::SourcePicture> opened,
                                     const std::string& output_dir, const ConvertSettings& options,
                                     Preview preview, JobControl* control,
                                     std::string_view relative_dir) {
  if (is_cancelled(control)) return fail(std::string(STOPPED_MESSAGE));
  if (!opened) {
    auto admitted = intake::SourcePicture::open(input_path);
    if (!admitted) return fail(std::move(admitted.error().message));
    opened.emplace(std::move(*admitted));
  }
  intake::SourcePicture& picture = *opened;
  if (!is_folder(output_dir)) return fail("Choose an existing output folder.");
  if (Status inside = check_sub_folder(output_dir, relative_dir); !inside)
    return fail(std::move(inside.error()));
  const std::string folder =
      relative_dir.empty() ? output_dir : join_path(output_dir, relative_dir);

  auto target = allocate_output_target(folder, input_path, options.format);
  if (!target) return fail(std::move(target.error()));

  enter_stage(control, JobStage::decoding);
  // The source's size is what a trace's bytes are weighed against; the opened picture itself
  // goes to the decode.
  const std::uint64_t source_bytes = picture.file_bytes();
  // Decoders that cannot be interrupted (libdeflate inflates a PNG in one call, most libraries
  // decode a whole frame) run apart, so that a stop need not wait for them.
  auto image = run_stoppable<imaging::Image>(
      [source = std::move(picture)](const JobControl& stop) mutable -> Result<imaging::Image> {
        auto decoded = source.decode(&stop);
        if (!decoded) return fail(std::move(decoded.error().message));
        return std::move(*decoded);
      },
      control);
  if (!image) return fail(std::move(image.error()));
  if (is_cancelled(control)) return fail(std::string(STOPPED_MESSAGE));
  // Made only now, so that a picture that cannot be read leaves no empty folder behind.
  if (Status made = make_sub_folder(output_dir, relative_dir); !made)
    return fail(std::move(made.error()));

  // Read only for the formats that can hold it: BMP and SVG say they keep nothing.
  const bool read_metadata = keeps_metadata(options.metadata) &&
                             options.format != OutputFormat::svg &&
                             options.format != OutputFormat::bmp;
  const SourceMetadata source = read_metadata ? read_source_metadata(input_path) : SourceMetadata{};

  auto exported =
      options.format == OutputFormat::svg
          ? export_vector(std::move(*image), *target, options, preview, source_bytes, control)
          : export_raster(std::move(*image), *target, options, preview, control, source);
  if (!exported) return fail(std::move(exported.error()));
  // Stopped after the file got its name (while it was verified or previewed): the user asked
  // for no result, so the finished file goes too.
  if (is_cancelled(control)) {
    ::unlink(exported->output_path.c_str());
    return fail(std::string(STOPPED_MESSAGE));
  }

  struct stat written {};
  if (::stat(exported->output_path.c_str(), &written) != 0) return fail(os_message(errno));

  ConvertResult result;
  result.output_path = to_display_text(exported->output_path);
  result.output_bytes = static_cast<std::uint64_t>(written.st_size);
  result.vector_paths = exported->vector_paths;
  result.bounded_trace = exported->bounded_trace;
  result.preview_data_url = std::move(exported->preview_data_url);
  result.preview_width = exported->preview_width;
  result.preview_height = exported->preview_height;
  result.preview_error = std::move(exported->preview_error);
  result.output_width = exported->output_width;
  result.output_height = exported->output_height;
  result.metadata = std::move(exported->metadata_note);
  if (keeps_metadata(options.metadata) && options.format == OutputFormat::svg)
    result.metadata = nothing_kept(options.format);
  return result;
}

Result<ConvertResult> finish_job(Result<ConvertResult> result, JobControl* control) {
  // Whatever step noticed the request, and whatever it said on its way out, the user reads
  // one message for it.
  if (!result && is_cancelled(control)) return fail(std::string(STOPPED_MESSAGE));
  enter_stage(control, JobStage::done);
  return result;
}

}  // namespace

Result<ConvertResult> convert_file(const std::string& input_path, const std::string& output_dir,
                                   const ConvertSettings& options, Preview preview,
                                   JobControl* control, std::string_view relative_dir) {
  return finish_job(
      run_conversion(input_path, std::nullopt, output_dir, options, preview, control, relative_dir),
      control);
}

Result<ConvertResult> convert_file(const std::string& input_path, intake::SourcePicture source,
                                   const std::string& output_dir, const ConvertSettings& options,
                                   Preview preview, JobControl* control,
                                   std::string_view relative_dir) {
  return finish_job(run_conversion(input_path, std::move(source), output_dir, options, preview,
                                   control, relative_dir),
                    control);
}

}  // namespace pictaro::convert
