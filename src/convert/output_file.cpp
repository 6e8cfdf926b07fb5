#include "convert/output_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace pictaro::convert {
namespace {

// Errors with which a file system (or an older kernel) says it cannot make unnamed files, as
// opposed to refusing this folder (no permission, read-only, full).
bool unnamed_files_unsupported(int error_number) {
  return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL ||
         error_number == ENOSYS;
}

// Gives an unnamed file its first name; fails with EEXIST if anything has the name. Linking by
// descriptor needs a privilege ordinary users lack, so the /proc alias of the descriptor is the
// usual way; the descriptor itself is tried first for systems without /proc.
int link_unnamed(int fd, const std::string& path) {
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  const std::string alias = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, alias.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// Moves the hidden temporary file to its name without replacing anything. A file system
// without the no-replace rename still refuses to link over an existing name.
int rename_hidden(const std::string& temporary, const std::string& path) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::link(temporary.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

int sync_file(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

Result<PendingOutput> PendingOutput::create(const std::string& folder) {
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return fail(os_message(errno));
  FileHandle folder_handle(folder_fd);

  const int unnamed = ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) return PendingOutput(std::move(folder_handle), FileHandle(unnamed), {});
  if (!unnamed_files_unsupported(errno)) return fail(os_message(errno));

  // The process id keeps apart the hidden names of programs writing into one folder at once;
  // the number those of one program's threads, and any left behind by a killed run.
  const std::string prefix =
      std::string(HIDDEN_TEMPORARY_PREFIX) + std::to_string(::getpid()) + "-";
  for (std::uint32_t number = 0; number < MAX_NAME_ATTEMPTS; ++number) {
    std::string path =
        join_path(folder, prefix + std::to_string(number) + std::string(HIDDEN_TEMPORARY_SUFFIX));
    CreateOutcome created = create_new_file(path);
    if (created.error == 0) {
      return PendingOutput(std::move(folder_handle), std::move(created.file), std::move(path));
    }
    if (created.error != EEXIST) return fail(os_message(created.error));
  }
  return fail(os_message(EEXIST));
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      temporary_path_(std::exchange(other.temporary_path_, {})) {}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    file_ = std::move(other.file_);
    temporary_path_ = std::exchange(other.temporary_path_, {});
  }
  return *this;
}

PendingOutput::~PendingOutput() { discard(); }

void PendingOutput::discard() {
  if (!temporary_path_.empty() && file_.is_open())
    remove_if_same_file(temporary_path_, file_.get());
  temporary_path_.clear();
  file_.close();
}

Result<std::string> PendingOutput::publish(const OutputTarget& target) {
  // The content reaches the disk before the name does: a power cut can then never leave a
  // name over missing data.
  if (const int error_number = sync_file(file_.get()); error_number != 0) {
    discard();
    return fail(os_message(error_number));
  }

  auto taken = take_output_name(target, [this](const std::string& path) {
    return unnamed() ? link_unnamed(file_.get(), path) : rename_hidden(temporary_path_, path);
  });
  if (!taken) {
    discard();
    return fail(std::move(taken.error()));
  }
  temporary_path_.clear();

  // The new name itself is durable only once the folder is flushed; a result the user is told
  // about must survive a power cut, so a folder that cannot be flushed takes the name away again.
  if (const int error_number = sync_file(folder_.get()); error_number != 0) {
    remove_if_same_file(*taken, file_.get());
    file_.close();
    return fail(os_message(error_number));
  }
  return taken;
}

}  // namespace pictaro::convert
