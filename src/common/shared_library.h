#pragma once

// Libraries that only some runs need are opened when they are first used instead of being
// linked: every library a program is linked with is mapped and relocated at each start, and the
// command-line tool starts once per script step. The modules that use one keep a struct of the
// functions they call, filled once behind a function-local static, so that a library that cannot
// be opened fails the work that needed it with a plain message and nothing else.
//
// A module lists the functions it calls once, as pairs of its own name and the library's symbol,
// and PICTARO_LIBRARY_FUNCTIONS makes of that list the struct of pointers and the code that binds
// each of them by its symbol's name:
//
//   #define TIFF_FUNCTIONS(F) F(close, TIFFClose) F(get_field, TIFFGetField)
//   PICTARO_LIBRARY_FUNCTIONS(Tiff, TIFF_FUNCTIONS);
//   ... library_functions<Tiff, TIFF_LIBRARY>() ...
//
// The library itself is one entry of common/opened_libraries.h.

#include <string>
#include <string_view>

#include "common/opened_libraries.h"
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

// Opens `library` and binds every function of `functions` (a struct that
// PICTARO_LIBRARY_FUNCTIONS declared) from it; fails with the message of SharedLibrary::open or
// SharedLibrary::complete.
template <class Functions>
Status bind_library(const OpenedLibrary& library, Functions& functions) {
  Result<SharedLibrary> opened = SharedLibrary::open(library.file_name, library.label);
  if (!opened) return fail(opened.error());
  functions.bind_from(*opened);
  return opened->complete();
}

// The functions of one library, or why they cannot be had.
template <class Functions>
Result<Functions> load_library(const OpenedLibrary& library) {
  Functions functions{};
  if (Status bound = bind_library(library, functions); !bound) return fail(bound.error());
  return functions;
}

// The functions of `library`, bound at the first call and kept for the life of the process, so
// that a library is opened once however many pictures use it.
template <class Functions, const OpenedLibrary& library>
const Result<Functions>& library_functions() {
  static const Result<Functions> loaded = load_library<Functions>(library);
  return loaded;
}

}  // namespace pictaro

// A struct `Name` with a pointer for each (member, symbol) pair of LIST, typed as the library's
// header declares the symbol, and `bind_from`, which points each at its symbol in a library.
#define PICTARO_LIBRARY_FUNCTIONS(Name, LIST)                                                    \
  struct Name {                                                                                  \
    LIST(PICTARO_LIBRARY_FUNCTION_POINTER)                                                       \
    void bind_from(::pictaro::SharedLibrary& library) { LIST(PICTARO_LIBRARY_FUNCTION_BINDING) } \
  }
// A member's name and a symbol's are single identifiers, which no parentheses could change.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define PICTARO_LIBRARY_FUNCTION_POINTER(member, symbol) decltype(&symbol) member = nullptr;
#define PICTARO_LIBRARY_FUNCTION_BINDING(member, symbol) library.bind(member, #symbol);
