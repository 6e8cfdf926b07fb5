#include "convert/output_path.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

#include "convert/file_ops.h"
#include "convert/utf8.h"

namespace pictaro::convert {
namespace {

constexpr std::string_view REMOVED_CHARACTERS = "\"*/:<>?\\|";
constexpr std::string_view FALLBACK_STEM = "image";

// The final component of a path, ignoring trailing separators and "." components; empty when
// there is none ("/", "", or a path ending in "..").
std::string_view final_component(std::string_view path) {
  while (!path.empty()) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      path.remove_suffix(last.size());
      continue;
    }
    if (last == "..") return {};
    return last;
  }
  return {};
}

std::string stem_of(std::string_view input_path) {
  const std::string_view name = final_component(input_path);
  if (name.empty()) return std::string(FALLBACK_STEM);
  std::string_view stem = name;
  const std::size_t dot = name.rfind('.');
  // "photo.final.PNG" loses only ".PNG"; ".hidden" keeps its whole name.
  if (dot != std::string_view::npos && dot != 0) stem = name.substr(0, dot);
  if (!valid_utf8(stem)) return std::string(FALLBACK_STEM);
  return std::string(stem);
}

// The longest file name the folder's file system takes, in bytes.
std::size_t folder_name_limit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : DEFAULT_NAME_LIMIT;
}

// The longest start of valid UTF-8 text of at most `bytes` bytes that ends between characters.
std::string utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  // Continuation bytes are 10xxxxxx: stepping back over them lands on a character's first byte.
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return std::string(text.substr(0, bytes));
}

bool name_in_use(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string_view output_extension(OutputFormat format) {
  // The format is named "jpeg"; its files end in the shorter, more familiar ".jpg".
  if (format == OutputFormat::jpeg) return "jpg";
  return name_of(format);
}

std::string join_path(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string clean_file_name(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (REMOVED_CHARACTERS.find(c) == std::string_view::npos) cleaned += c;
  }
  return cleaned;
}

OutputName output_name(const std::string& folder, const std::string& input_path,
                       OutputFormat format) {
  OutputName name;
  name.folder = folder;
  // The suffix holds none of the removed characters, so cleaning the stem alone is the same as
  // cleaning stem and suffix together.
  name.stem = clean_file_name(stem_of(input_path));
  name.extension = std::string(output_extension(format));
  name.name_limit = folder_name_limit(folder);
  return name;
}

std::string candidate_path(const OutputName& name, std::uint32_t number) {
  std::string tail(OUTPUT_SUFFIX);
  if (number != 0) {
    tail += '-';
    tail += std::to_string(number);
  }
  tail += '.';
  tail += name.extension;
  const std::size_t room = name.name_limit > tail.size() ? name.name_limit - tail.size() : 0;
  return join_path(name.folder, utf8_prefix(name.stem, room) + tail);
}

Result<OutputTarget> allocate_output_target(const std::string& folder,
                                            const std::string& input_path, OutputFormat format) {
  OutputTarget target;
  target.name = output_name(folder, input_path, format);
  for (std::uint32_t number = 0; number < MAX_NAME_ATTEMPTS; ++number) {
    std::string path = candidate_path(target.name, number);
    if (!name_in_use(path)) {
      target.path = std::move(path);
      return target;
    }
  }
  return fail("Too many similarly named outputs in this folder.");
}

Result<std::string> take_output_name(const OutputTarget& target,
                                     const std::function<int(const std::string&)>& take) {
  int error_number = take(target.path);
  if (error_number == 0) return target.path;
  if (error_number != EEXIST) return fail(os_message(error_number));
  // Someone else has the chosen name now; the next free number is ours. A dangling link looks
  // free to the metadata test but still refuses the take, so EEXIST just moves on.
  for (std::uint32_t number = 0; number < MAX_NAME_ATTEMPTS; ++number) {
    const std::string path = candidate_path(target.name, number);
    if (path == target.path || name_in_use(path)) continue;
    error_number = take(path);
    if (error_number == 0) return path;
    if (error_number != EEXIST) return fail(os_message(error_number));
  }
  return fail("Too many similarly named outputs in this folder.");
}

}  // namespace pictaro::convert
