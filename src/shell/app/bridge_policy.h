#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pictaro::shell {

// command: the program's commands; dialog: the open dialog; shell: the window's own services
// (desktop hand-on, settings kept between runs), answered by the front end, never by the commands.
enum class BridgeKind { command, dialog, shell };

// One call from a page into the shell, described by where it came from and what it asks for.
struct BridgeRequest {
  std::string window_label;
  std::string origin;  // "scheme://host[:port]" of the calling document
  bool top_frame;      // false for sub-frames and for callers that could not prove otherwise
  BridgeKind kind;
  // command name, dialog operation ("open", "save", "message", "ask", "confirm"), or shell service
  std::string name;
};

// What one window's page may reach. Anything not listed is refused.
struct BridgePermissions {
  std::string window_label;
  std::string origin;
  std::vector<std::string> commands;
  std::vector<std::string> dialogs;
  std::vector<std::string> services;
};

// The shell's own services, as the page names them.
inline constexpr std::string_view SERVICE_OPEN_PATH = "open_path";
inline constexpr std::string_view SERVICE_SHOW_IN_FOLDER = "show_in_folder";
inline constexpr std::string_view SERVICE_NOTIFY = "notify";
inline constexpr std::string_view SERVICE_START_DRAG = "start_drag";
inline constexpr std::string_view SERVICE_LOAD_SETTINGS = "load_settings";
inline constexpr std::string_view SERVICE_SAVE_SETTINGS = "save_settings";
inline constexpr std::string_view SERVICE_SET_TITLE = "set_title";
inline constexpr std::string_view SERVICE_QUIT = "quit";

// The embedded page's origin as the window serves it.
inline constexpr std::string_view PAGE_SCHEME = "pictaro";
inline constexpr std::string_view PAGE_ORIGIN = "pictaro://localhost";

// The page of the window "main": the conversion commands, the open dialog and the shell services,
// nothing else.
BridgePermissions main_window_permissions();

// Ok when the request is granted, otherwise the message the page's promise is rejected with.
Status check_request(const BridgePermissions& permissions, const BridgeRequest& request);

// "scheme://host[:port]" of an absolute URI; empty when the URI has no authority.
std::string origin_of(std::string_view uri);

}  // namespace pictaro::shell
