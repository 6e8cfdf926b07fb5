/*
 * Owns one freshly made temporary folder for its lifetime. The constructor creates it under a
 * unique name, the helpers write, read and list paths under it, and the destructor deletes the
 * whole tree. Every helper builds its paths with file(), so relative names resolve under path_.
 */
#include "scratch_folder.h"

#include <stdlib.h>  // mkdtemp

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pictaro::test_support {
namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(std::string_view prefix, const fs::path& parent) {
  std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the six X's of pattern in place, so path_ takes the name that was actually
  // created.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a scratch folder %s\n", pattern.c_str());
    std::abort();
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // Errors are collected and ignored, so the destructor does not throw even when the folder is
  // already gone.
  std::error_code ignored;
  // A test may have taken away the folder's write permission.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ScratchFolder::folder(const std::string& relative) const {
  fs::create_directories(file(relative));
  return file(relative);
}

bool ScratchFolder::save(const std::string& relative, std::span<const std::uint8_t> bytes) const {
  std::ofstream out(file(relative), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so a failed open, a short write or a failed flush each leave failbit set and
  // give false.
  out.close();
  return !out.fail();
}

bool ScratchFolder::save(const std::string& relative, std::string_view text) const {
  return save(relative, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string ScratchFolder::read(const std::string& relative) const {
  std::ifstream in(file(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::set<std::string> ScratchFolder::names() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::set<std::string> ScratchFolder::tree() const {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    entries.insert(fs::relative(entry.path(), path_).string());
  }
  return entries;
}

}  // namespace pictaro::test_support
