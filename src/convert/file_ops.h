#pragma once

// The few file-system operations the conversion needs, over plain POSIX descriptors, so that
// "create only if absent" and "move only if the target is free" are real guarantees rather
// than checks followed by a hopeful write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "common/result.h"
#include "common/text.h"
#include "imaging/codecs.h"

namespace pictaro::convert {

// An open descriptor that closes itself.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  // Closes now and reports the close's errno (0 when it succeeded).
  int close();

 private:
  int fd_ = -1;
};

// Create-new open for writing: fails with EEXIST when anything, even a dangling symbolic
// link, already has the name. Returns the descriptor or the errno.
struct CreateOutcome {
  FileHandle file;
  int error = 0;
};
CreateOutcome create_new_file(const std::string& path);

// Removes path only when it still names the file open at fd, so a failed export never deletes
// a file that someone else has put in its place meanwhile.
void remove_if_same_file(const std::string& path, int fd);

// 8 KiB buffered writer over a descriptor, so the encoders' many small writes do not reach
// the file system one by one. Remembers the first write error.
class FileSink final : public imaging::ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  bool write(std::span<const std::uint8_t> bytes) override;
  bool flush();
  // errno of the first failed write, 0 when every write succeeded.
  int error() const { return error_; }

  static constexpr std::size_t BUFFER_BYTES = 8192;

 private:
  bool write_through(const std::uint8_t* data, std::size_t size);

  int fd_;
  int error_ = 0;
  std::size_t used_ = 0;
  std::array<std::uint8_t, BUFFER_BYTES> buffer_{};
};

}  // namespace pictaro::convert
