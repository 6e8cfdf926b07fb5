#pragma once

// An output file that appears whole or not at all. It is written without a name in the
// destination folder, flushed to the disk, and only then given its name by an operation that
// fails rather than replaces; the folder is flushed after that, so a result once reported
// survives a power cut. A process killed at any moment leaves either nothing or the complete
// file under its name.

#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "convert/file_ops.h"
#include "convert/output_path.h"

namespace pictaro::convert {

// The prefix of the hidden temporary names used where the file system has no unnamed files
// (".pictaro-{pid}-{n}.part").
constexpr std::string_view HIDDEN_TEMPORARY_PREFIX = ".pictaro-";
constexpr std::string_view HIDDEN_TEMPORARY_SUFFIX = ".part";

class PendingOutput {
 public:
  // Opens a file for writing in the folder: unnamed (O_TMPFILE) where the file system allows,
  // otherwise under a new hidden temporary name. Fails with the operating system's description.
  static Result<PendingOutput> create(const std::string& folder);

  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  // A file never published goes: an unnamed one with its descriptor, a hidden one by name.
  ~PendingOutput();

  // The descriptor to write the content to.
  int fd() const { return file_.get(); }
  // True when the file has no name until it is published.
  bool unnamed() const { return temporary_path_.empty(); }

  // Flushes the content to the disk, gives the file the target's name (the next free number
  // when another has taken it meanwhile; nothing is ever replaced) and flushes the folder.
  // Returns the path given. On failure nothing is left under any name.
  Result<std::string> publish(const OutputTarget& target);

 private:
  PendingOutput(FileHandle folder, FileHandle file, std::string temporary_path)
      : folder_(std::move(folder)),
        file_(std::move(file)),
        temporary_path_(std::move(temporary_path)) {}
  void discard();

  FileHandle folder_;
  FileHandle file_;
  std::string temporary_path_;  // empty for an unnamed file and once published
};

}  // namespace pictaro::convert
