/*
 * Replaces the C library's file-changing calls (the open family, write, fsync, fdatasync, link,
 * linkat, rename, renameat, renameat2, unlink, unlinkat, close) with C-linkage definitions that
 * look up the next definition through dlsym(RTLD_NEXT) once, in a function-local static, and pass
 * the call on to it. All of them share one Switches object, which the functions in the faults
 * namespace set. Each replacement first goes through changing_call, which may kill the process.
 * Only then do open, fsync, linkat and renameat2 check their own switch and fail with a chosen
 * errno, without calling the real function.
 */
#include "file_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

namespace pictaro::hardening::faults {
namespace {

// Every field starts at zero or false, which means pass the call on. They are atomic so that the
// test and any thread making file calls can read and write them at the same time.
struct Switches {
  std::atomic<bool> refuse_unnamed{false};
  std::atomic<bool> refuse_noreplace{false};
  std::atomic<bool> refuse_descriptor_link{false};
  std::atomic<std::uint64_t> fsync_countdown{0};
  std::atomic<int> fsync_error{0};
  std::atomic<std::uint64_t> kill_countdown{0};
};

// A function-local static is built on first use, so a replaced call made before this file's other
// globals are initialized still finds the switches.
Switches& switches() {
  static Switches instance;
  return instance;
}

// RTLD_NEXT finds the next definition of the name after this library in lookup order, which is the
// one these functions replace.
template <class F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Counts down to zero and stays there; true for the call that reaches zero.
bool count_down(std::atomic<std::uint64_t>& countdown) {
  // When compare_exchange_weak fails it reloads left, so callers racing on the countdown each take
  // a different value and only one of them sees 1. For example, a countdown of 3 returns false,
  // false, true, and then false for good once it is at 0.
  std::uint64_t left = countdown.load();
  while (left != 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

// Counts one file-changing call, and ends the process instead when it is the chosen one.
void changing_call() {
  // The kill comes before the real call, so the chosen call never happens. SIGKILL cannot be
  // caught, so no destructor or flush runs afterwards.
  if (count_down(switches().kill_countdown)) ::kill(::getpid(), SIGKILL);
}

// Counts the open as a file-changing call; true (with errno set) when it is to be refused.
bool open_refused(int flags) {
  // The open is counted before the refusal check, so a refused open still moves the kill
  // countdown.
  changing_call();
  // O_TMPFILE includes the O_DIRECTORY bit, so comparing against the whole mask keeps a plain
  // directory open from matching.
  if ((flags & O_TMPFILE) == O_TMPFILE && switches().refuse_unnamed.load()) {
    errno = EOPNOTSUPP;
    return true;
  }
  return false;
}

// The mode is read only when O_CREAT or O_TMPFILE is set, because only then does the caller pass
// one. It is read as int because a variadic mode_t is promoted. Otherwise 0 is forwarded, and the
// real open ignores it.
mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(args, int))
             : 0;
}

}  // namespace

void refuse_unnamed_files(bool refuse) { switches().refuse_unnamed = refuse; }
void refuse_noreplace_rename(bool refuse) { switches().refuse_noreplace = refuse; }
void refuse_link_by_descriptor(bool refuse) { switches().refuse_descriptor_link = refuse; }
// The errno is stored before the countdown, so it is already in place by the time the countdown
// can reach zero.
void fail_fsync(std::uint64_t n, int error_number) {
  switches().fsync_error = error_number;
  switches().fsync_countdown = n;
}
void kill_before_call(std::uint64_t n) { switches().kill_countdown = n; }

// Afterwards every replacement behaves like the function it replaces, apart from the lookup.
void reset() {
  refuse_unnamed_files(false);
  refuse_noreplace_rename(false);
  refuse_link_by_descriptor(false);
  fail_fsync(0, 0);
  kill_before_call(0);
}

}  // namespace pictaro::hardening::faults

using pictaro::hardening::faults::changing_call;
using pictaro::hardening::faults::count_down;
using pictaro::hardening::faults::mode_argument;
using pictaro::hardening::faults::next_symbol;
using pictaro::hardening::faults::open_refused;
using pictaro::hardening::faults::switches;

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto real = next_symbol<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  // A refused open returns -1 with errno set by open_refused, and the real open is never reached.
  return open_refused(flags) ? -1 : real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static const auto real = next_symbol<int (*)(const char*, int, ...)>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_refused(flags) ? -1 : real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  static const auto real = next_symbol<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_refused(flags) ? -1 : real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  static const auto real = next_symbol<int (*)(int, const char*, int, ...)>("openat64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_refused(flags) ? -1 : real(folder, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = next_symbol<ssize_t (*)(int, const void*, size_t)>("write");
  changing_call();
  return real(fd, data, size);
}

// The kill countdown is checked first, then the fsync countdown. With fail_fsync(2, EIO), the
// second fsync returns -1 with errno EIO and flushes nothing.
int fsync(int fd) {
  static const auto real = next_symbol<int (*)(int)>("fsync");
  changing_call();
  if (count_down(switches().fsync_countdown)) {
    errno = switches().fsync_error.load();
    return -1;
  }
  return real(fd);
}

// It is counted toward the kill, but the fsync countdown never fails it.
int fdatasync(int fd) {
  static const auto real = next_symbol<int (*)(int)>("fdatasync");
  changing_call();
  return real(fd);
}

int link(const char* from, const char* to) {
  static const auto real = next_symbol<int (*)(const char*, const char*)>("link");
  changing_call();
  return real(from, to);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  static const auto real = next_symbol<int (*)(int, const char*, int, const char*, int)>("linkat");
  changing_call();
  // Only links made from a descriptor are refused. Links by path go through.
  if ((flags & AT_EMPTY_PATH) != 0 && switches().refuse_descriptor_link.load()) {
    errno = ENOENT;
    return -1;
  }
  return real(from_folder, from, to_folder, to, flags);
}

int rename(const char* from, const char* to) {
  static const auto real = next_symbol<int (*)(const char*, const char*)>("rename");
  changing_call();
  return real(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  static const auto real = next_symbol<int (*)(int, const char*, int, const char*)>("renameat");
  changing_call();
  return real(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  static const auto real =
      next_symbol<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  changing_call();
  // Only renames that ask for RENAME_NOREPLACE are refused. rename and renameat are never refused.
  if ((flags & RENAME_NOREPLACE) != 0 && switches().refuse_noreplace.load()) {
    errno = EINVAL;
    return -1;
  }
  return real(from_folder, from, to_folder, to, flags);
}

int unlink(const char* path) {
  static const auto real = next_symbol<int (*)(const char*)>("unlink");
  changing_call();
  return real(path);
}

int unlinkat(int folder, const char* path, int flags) {
  static const auto real = next_symbol<int (*)(int, const char*, int)>("unlinkat");
  changing_call();
  return real(folder, path, flags);
}

// close counts as file-changing, so kill_before_call can stop a process between its last write and
// its close.
int close(int fd) {
  static const auto real = next_symbol<int (*)(int)>("close");
  changing_call();
  return real(fd);
}

}  // extern "C"
