#pragma once

#include <string>
#include <string_view>

namespace pictaro::shell {

// The content security policy sent with the page document. The page may load only its own files
// (plus data:/blob: images and inline styles) and may connect only to the shell's IPC channels.
// `injected_script` is the script the window adds at document start; its SHA-256 hash joins
// script-src next to 'self'. No hash is added to style-src: the window injects no styles, and a
// hash there would silently disable 'unsafe-inline' for the page's own inline styles.
std::string content_security_policy(std::string_view injected_script);

// "'sha256-<base64>'", the source expression that allows exactly this script text.
std::string script_hash_source(std::string_view script);

}  // namespace pictaro::shell
