#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pictaro::shell {

enum class BridgeKind { command, dialog };

// One call from a page into the shell, described by where it came from and what it asks for.
struct BridgeRequest {
  std::string window_label;
  std::string origin;  // "scheme://host[:port]" of the calling document
  bool top_frame;      // false for sub-frames and for callers that could not prove otherwise
  BridgeKind kind;
  std::string
      name;  // command name, or dialog operation: "open", "save", "message", "ask", "confirm"
};

// What one window's page may reach. Anything not listed is refused.
struct BridgePermissions {
  std::string window_label;
  std::string origin;
  std::vector<std::string> commands;
  std::vector<std::string> dialogs;
};

// The embedded page's origin as the window serves it.
inline constexpr std::string_view PAGE_SCHEME = "pictaro";
inline constexpr std::string_view PAGE_ORIGIN = "pictaro://localhost";

// The page of the window "main": its three commands and the open dialog, nothing else.
BridgePermissions main_window_permissions();

// Ok when the request is granted, otherwise the message the page's promise is rejected with.
Status check_request(const BridgePermissions& permissions, const BridgeRequest& request);

// "scheme://host[:port]" of an absolute URI; empty when the URI has no authority.
std::string origin_of(std::string_view uri);

}  // namespace pictaro::shell
