#include "intake/folder_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "intake/admission.h"

namespace pictaro::intake {
namespace {

namespace fs = std::filesystem;

// At most this many skipped names are spelled out in a summary; the count says the rest.
constexpr std::size_t NAMED_SKIPS = 3;

std::string join(const std::string& folder, const std::string& relative) {
  if (relative.empty()) return folder;
  if (folder.empty() || folder.back() == '/') return folder + relative;
  return folder + "/" + relative;
}

// The names in one folder, in byte order so that the listing is the same on every machine.
std::vector<std::string> sorted_names(const fs::path& folder, std::error_code& error) {
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void walk(const std::string& root, const std::string& relative_dir, bool recursive,
          FolderListing& listing) {
  std::error_code error;
  const std::vector<std::string> names = sorted_names(join(root, relative_dir), error);
  if (error) {
    std::string unreadable = relative_dir;
    unreadable.append("/ (").append(error.message()).append(")");
    listing.skipped.push_back(std::move(unreadable));
    return;
  }
  for (const std::string& name : names) {
    if (name.starts_with('.')) continue;  // hidden, on purpose
    std::string relative = relative_dir;
    if (!relative.empty()) relative += '/';
    relative += name;
    const std::string path = join(root, relative);
    // The entry itself, not what a link points to: links are never followed, so neither a
    // linked folder nor a linked file can lead outside the tree.
    const fs::file_status status = fs::symlink_status(path, error);
    if (!error && fs::is_directory(status)) {
      if (recursive) {
        walk(root, relative, recursive, listing);
      } else {
        ++listing.folders_left_out;
      }
    } else if (!error && fs::is_regular_file(status) && has_supported_extension(name)) {
      listing.pictures.push_back({path, relative_dir});
    } else {
      listing.skipped.push_back(relative);
    }
  }
}

}  // namespace

Result<FolderListing> list_folder(const std::string& folder, bool recursive) {
  std::error_code error;
  if (!fs::is_directory(fs::status(folder, error)) || error) return fail("Not a folder: " + folder);
  const fs::directory_iterator readable(folder, error);
  if (error) return fail("Cannot read the folder " + folder + ": " + error.message());
  FolderListing listing;
  walk(folder, "", recursive, listing);
  return listing;
}

std::string added_summary(std::size_t added, const std::vector<std::string>& skipped) {
  std::string text = std::to_string(added) + (added == 1 ? " picture added" : " pictures added");
  if (skipped.empty()) return text;
  text += ", " + std::to_string(skipped.size()) +
          (skipped.size() == 1 ? " file skipped: " : " files skipped: ");
  for (std::size_t i = 0; i < skipped.size() && i < NAMED_SKIPS; ++i) {
    if (i > 0) text += ", ";
    text += skipped[i];
  }
  if (skipped.size() > NAMED_SKIPS) text += ", …";
  return text;
}

}  // namespace pictaro::intake
