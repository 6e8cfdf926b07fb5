#include "common/shared_library.h"

#include <dlfcn.h>

namespace pictaro {
namespace {

std::string cannot_load(std::string_view label, const char* reason) {
  std::string message = "Cannot load the ";
  message.append(label).append(" library: ").append(reason ? reason : "unknown reason");
  return message;
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const char* file_name, std::string_view label) {
  // Every symbol is resolved now, so that a missing dependency shows here rather than as a crash
  // in the middle of a picture; RTLD_LOCAL keeps its names out of everything opened later.
  void* handle = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(cannot_load(label, ::dlerror()));
  return SharedLibrary(handle, label);
}

void* SharedLibrary::address_of(const char* name) {
  ::dlerror();  // clears an earlier reason, so that the one read below is this lookup's
  void* address = ::dlsym(handle_, name);
  if (address == nullptr && missing_.empty()) {
    const char* reason = ::dlerror();
    missing_ = reason ? reason : std::string(name) + " is missing";
  }
  return address;
}

Status SharedLibrary::complete() const {
  if (!missing_.empty()) return fail(cannot_load(label_, missing_.c_str()));
  return {};
}

}  // namespace pictaro
