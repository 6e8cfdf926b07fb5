#include "shell/app/content_policy.h"

#include "imaging/base64.h"
#include "shell/app/digest.h"

namespace pictaro::shell {

std::string script_hash_source(std::string_view script) {
  const auto digest = sha256(script);
  return "'sha256-" + imaging::base64_encode(digest) + "'";
}

std::string content_security_policy(std::string_view injected_script) {
  std::string policy =
      "default-src 'self'; "
      "img-src 'self' data: blob:; "
      "style-src 'self' 'unsafe-inline'; "
      // The GTK window's bridge needs no connection; WebView2's IPC channels do.
      "connect-src ipc: http://ipc.localhost; "
      // Naming script-src replaces the default-src fallback, so 'self' must be repeated.
      "script-src 'self' ";
  policy += script_hash_source(injected_script);
  return policy;
}

}  // namespace pictaro::shell
