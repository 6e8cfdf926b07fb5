#include "convert/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pictaro::convert {

std::string os_message(int error_number) {
  return std::system_category().message(error_number);
}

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

namespace {

bool unsupported(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP ||
         error_number == EOPNOTSUPP || error_number == EPERM;
}

int copy_no_replace(const std::string& from, const std::string& to) {
  auto content = read_whole_file(from);
  if (!content) return EIO;
  CreateOutcome created = create_new_file(to);
  if (created.error != 0) return created.error;
  FileSink sink(created.file.get());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content->data());
  const bool written = sink.write({bytes, content->size()}) && sink.flush();
  const int write_error = written ? 0 : (sink.error() != 0 ? sink.error() : EIO);
  if (write_error != 0) {
    remove_if_same_file(to, created.file.get());
    return write_error;
  }
  if (const int close_error = created.file.close(); close_error != 0) {
    ::unlink(to.c_str());
    return close_error;
  }
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

int move_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error_number = errno;
  if (!unsupported(error_number)) return error_number;
  // The file system cannot rename without replacing; a hard link refuses an existing target too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  error_number = errno;
  if (!unsupported(error_number)) return error_number;
  return copy_no_replace(from, to);
}

Result<std::string> read_whole_file(const std::string& path) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) return fail(os_message(errno));
  std::string content;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::array<char, 65536> chunk;
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_message(errno));
    }
    if (got == 0) break;
    content.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return content;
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
  used_ = 0;
  return write_through(buffer_.data(), pending);
}

void TemporaryFile::remove() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace pictaro::convert
