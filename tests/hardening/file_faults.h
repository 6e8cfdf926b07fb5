#pragma once

// Faults injected into the calls with which a program changes files, for the programs that link
// this library: it defines open, write, fsync, link, rename, unlink and close themselves (the
// linker prefers them to the C library's) and passes every call on unless told otherwise. Only
// a test that links it sees any of this.

#include <cstdint>

namespace pictaro::hardening::faults {

// Unnamed temporary files (O_TMPFILE) refused with EOPNOTSUPP, as on FAT or some network
// file systems.
void refuse_unnamed_files(bool refuse);
// linkat of a descriptor (AT_EMPTY_PATH) refused with ENOENT, as the kernel refuses it to
// processes without CAP_DAC_READ_SEARCH: ordinary users.
void refuse_link_by_descriptor(bool refuse);
// renameat2 with RENAME_NOREPLACE refused with EINVAL, as on file systems without it.
void refuse_noreplace_rename(bool refuse);
// The n-th fsync from now fails with this errno instead of flushing (n 0: none fails).
void fail_fsync(std::uint64_t n, int error_number);

// The process kills itself with SIGKILL just before its n-th file-changing call from now on
// (1: the very next one; 0: never). File-changing calls: open, write, fsync, fdatasync, link,
// rename, unlink and close, in all their variants.
void kill_before_call(std::uint64_t n);

// Puts every switch back to "pass everything on".
void reset();

}  // namespace pictaro::hardening::faults
