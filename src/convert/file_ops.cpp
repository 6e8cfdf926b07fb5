/*
 * Wraps POSIX descriptors for the conversion's writes. FileHandle owns one descriptor and closes
 * it once. create_new_file opens a name only if nothing holds it yet. remove_if_same_file unlinks
 * a name only while it still names the open file. FileSink gathers small writes in a fixed buffer,
 * stops at its first error and writes buffered bytes out only on flush.
 */
#include "convert/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace pictaro::convert {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() { close(); }

int FileHandle::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int FileHandle::close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  fd_ = -1;
  // After EINTR Linux has already released the descriptor; the data is not lost.
  return result == 0 || errno == EINTR ? 0 : errno;
}

CreateOutcome create_new_file(const std::string& path) {
  CreateOutcome outcome;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    outcome.error = errno;
  } else {
    outcome.file = FileHandle(fd);
  }
  return outcome;
}

void remove_if_same_file(const std::string& path, int fd) {
  struct stat ours {};
  struct stat named {};
  if (::fstat(fd, &ours) != 0 || ::lstat(path.c_str(), &named) != 0) return;
  if (ours.st_dev == named.st_dev && ours.st_ino == named.st_ino) ::unlink(path.c_str());
}

bool FileSink::write_through(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return false;
  // With 8000 bytes buffered, a 100-byte write would pass 8192, so the buffer is flushed first and
  // the 100 bytes start a fresh buffer.
  if (used_ + bytes.size() <= BUFFER_BYTES) {
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += bytes.size();
    return true;
  }
  if (!flush()) return false;
  // A block at least as large as the buffer gains nothing from copying.
  if (bytes.size() >= BUFFER_BYTES) return write_through(bytes.data(), bytes.size());
  std::copy(bytes.begin(), bytes.end(), buffer_.begin());
  used_ = bytes.size();
  return true;
}

bool FileSink::flush() {
  if (error_ != 0) return false;
  const std::size_t pending = used_;
  // used_ is reset before the write, so a failed flush drops the pending bytes; error_ then
  // refuses every later write.
  used_ = 0;
  return write_through(buffer_.data(), pending);
}

}  // namespace pictaro::convert
