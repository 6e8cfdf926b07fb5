#include "trace/trace_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "imaging/codecs.h"
#include "imaging/color_profile.h"
#include "trace/svg_document.h"
#include "trace/trace_picture.h"

namespace pictaro::trace {

namespace {

constexpr const char* NO_INPUT = "No image file found at specified input path";
constexpr const char* CANNOT_CREATE = "Cannot create output file.";
constexpr const char* WRITE_FAILED = "failed to write file.";
constexpr std::size_t WRITE_BUFFER = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class StdioSink final : public TextSink {
 public:
  explicit StdioSink(std::FILE* file) : file_(file) {}
  bool write(std::string_view text) override {
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  }

 private:
  std::FILE* file_;
};

// A path that names no regular file, or one whose extension no decoder claims, is "not found";
// a picture that is there but does not decode says what the decoder found wrong with it.
pictaro::Result<pictaro::imaging::Image> decode_input(const std::string& input_path) {
  std::error_code error;
  const std::filesystem::path path(input_path);
  if (!std::filesystem::is_regular_file(path, error) ||
      !pictaro::imaging::format_from_extension(path.extension().string())) {
    return pictaro::fail(NO_INPUT);
  }
  pictaro::Result<pictaro::imaging::Image> decoded = pictaro::imaging::open_image(path);
  if (!decoded) return pictaro::fail("Image decoder error: " + decoded.error());
  // Fills are written as sRGB colours, so a picture in another colour space is converted first.
  return pictaro::imaging::convert_to_srgb(std::move(*decoded));
}

}  // namespace

pictaro::Status trace_file_to_svg(const std::string& input_path, const std::string& output_path,
                                  const TraceSettings& settings) {
  pictaro::Result<pictaro::imaging::Image> decoded = decode_input(input_path);
  if (!decoded) return pictaro::fail(std::move(decoded.error()));
  pictaro::Result<SvgDocument> document = trace_picture(std::move(*decoded), settings);
  if (!document) return pictaro::fail(std::move(document.error()));

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(output_path.c_str(), "wb"));
  if (!file) return pictaro::fail(CANNOT_CREATE);
  std::setvbuf(file.get(), nullptr, _IOFBF, WRITE_BUFFER);
  StdioSink sink(file.get());
  pictaro::Status written = write_svg_text(*document, sink, WRITE_FAILED);
  if (!written) return written;
  if (std::fclose(file.release()) != 0) return pictaro::fail(WRITE_FAILED);
  return {};
}

}  // namespace pictaro::trace
