#pragma once

// Output naming: the source's stem, "-pictaro", a number when taken, the format's extension.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "convert/options.h"

namespace pictaro::convert {

constexpr std::string_view OUTPUT_SUFFIX = "-pictaro";
constexpr std::uint32_t MAX_NAME_ATTEMPTS = 10000;

// The longest file name, in bytes, when the file system does not tell.
constexpr std::size_t DEFAULT_NAME_LIMIT = 255;

// Everything needed to form candidate names again if the chosen one is taken later.
struct OutputName {
  std::string folder;
  std::string stem;       // the source's stem, cleaned
  std::string extension;  // without the dot
  // The folder's longest file name in bytes: a stem too long for it is shortened.
  std::size_t name_limit = DEFAULT_NAME_LIMIT;
};

// The chosen path and the rule it came from.
struct OutputTarget {
  std::string path;
  OutputName name;
};

// "svg", "png", "jpg", "webp" or "bmp".
std::string_view output_extension(OutputFormat format);

// Joins with "/" unless the folder text already ends with one.
std::string join_path(const std::string& folder, std::string_view name);

// Drops the nine characters " * / : < > ? \ | and keeps everything else.
std::string clean_file_name(std::string_view text);

OutputName output_name(const std::string& folder, const std::string& input_path,
                       OutputFormat format);

// Name number n: 0 is "B.E", 1 to 9,999 are "B-n.E", joined to the folder, B being the stem
// and OUTPUT_SUFFIX. When that name would exceed the folder's limit the stem is shortened, at a
// character boundary, just enough for the name with its number to fit.
std::string candidate_path(const OutputName& name, std::uint32_t number);

// The first candidate that nothing has (metadata unreadable, following links). Creates nothing.
Result<OutputTarget> allocate_output_target(const std::string& folder,
                                            const std::string& input_path, OutputFormat format);

// Puts a file at the chosen path with an operation that refuses to replace (take returns 0, or
// an errno, EEXIST meaning the name is in use). When the chosen name has been taken since
// allocation, the naming rule is followed again from number 0. Returns the path taken; any
// other error ends it with the operating system's description.
Result<std::string> take_output_name(const OutputTarget& target,
                                     const std::function<int(const std::string&)>& take);

}  // namespace pictaro::convert
