#include "convert/sub_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "convert/file_ops.h"

namespace pictaro::convert {
namespace {

constexpr std::string_view NOT_INSIDE =
    "Output sub-folder must be a relative path inside the output folder.";

Result<std::vector<std::string>> components(std::string_view relative_dir) {
  std::vector<std::string> parts;
  if (relative_dir.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative_dir.find('/', start);
    const std::string_view part = relative_dir.substr(start, slash - start);
    // A backslash separates folders on Windows and a NUL ends the text for the system: either
    // would make the name mean something other than it says.
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
      return fail(std::string(NOT_INSIDE));
    }
    parts.emplace_back(part);
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// Walks down from the output folder one component at a time, by descriptor, refusing links.
Status walk_sub_folder(const std::string& output_dir, std::string_view relative_dir, bool create) {
  auto parts = components(relative_dir);
  if (!parts) return fail(std::move(parts.error()));
  FileHandle folder(::open(output_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return fail("Choose an existing output folder.");
  const std::string shown(relative_dir);
  for (const std::string& part : *parts) {
    if (create && ::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
      return fail("Cannot create the output sub-folder " + shown + ": " + os_message(errno));
    }
    const int next =
        ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      if (errno == ENOENT && !create) return {};  // made later, when the picture is written
      if (errno == ELOOP || errno == ENOTDIR)
        return fail("Output sub-folder is a link or not a folder: " + shown);
      return fail("Cannot open the output sub-folder " + shown + ": " + os_message(errno));
    }
    folder = FileHandle(next);
  }
  return {};
}

}  // namespace

Status check_sub_folder(const std::string& output_dir, std::string_view relative_dir) {
  return walk_sub_folder(output_dir, relative_dir, false);
}

Status make_sub_folder(const std::string& output_dir, std::string_view relative_dir) {
  return walk_sub_folder(output_dir, relative_dir, true);
}

}  // namespace pictaro::convert
