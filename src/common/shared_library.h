#pragma once

// Libraries that only some runs need are opened when they are first used instead of being
// linked: every library a program is linked with is mapped and relocated at each start, and the
// command-line tool starts once per script step. The modules that use one keep a struct of the
// functions they call, filled once behind a function-local static, so that a library that cannot
// be opened fails the work that needed it with a plain message and nothing else.

#include <string>
#include <string_view>

#include "common/result.h"

namespace pictaro {

// A library opened by its versioned file name (libtiff.so.6, not libtiff.so, which only the
// development package provides). It is never closed: the functions taken from it stay valid for
// the life of the process, as a linked library's would.
class SharedLibrary {
 public:
  // Fails with "Cannot load the <label> library: <the loader's reason>".
  static Result<SharedLibrary> open(const char* file_name, std::string_view label);

  // Points `function` at the library's symbol `name`, or at nothing when the library lacks it;
  // `complete` then reports the first symbol that was missing.
  template <class Function>
  void bind(Function& function, const char* name) {
    // dlsym hands every symbol back as an object pointer; POSIX guarantees that a function's
    // converts back to the function pointer.
    function = reinterpret_cast<Function>(address_of(name));
  }

  // Fails with "Cannot load the <label> library: <the loader's reason>" when a bound symbol was
  // missing, so that a library of the wrong version is refused before any of it is called.
  Status complete() const;

 private:
  SharedLibrary(void* handle, std::string_view label) : handle_(handle), label_(label) {}
  void* address_of(const char* name);

  void* handle_;
  std::string label_;
  std::string missing_;  // the loader's reason for the first symbol it could not find
};

}  // namespace pictaro
