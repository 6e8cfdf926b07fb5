/*
 * Defines the main window's allow list and checks each bridge request against it. The window
 * label, the origin and the top-frame flag are checked in that order, before the name is looked up
 * in the list for the request's kind. origin_of reduces a URI to its lowercased scheme and
 * authority.
 */
#include "shell/app/bridge_policy.h"

#include <algorithm>
#include <utility>

#include "common/text.h"

namespace pictaro::shell {

BridgePermissions main_window_permissions() {
  return BridgePermissions{
      .window_label = "main",
      .origin = std::string(PAGE_ORIGIN),
      .commands = {"inspect_image", "convert_image", "cancel_job", "job_progress", "render_preview",
                   "list_folder"},
      .dialogs = {"open"},
      .services = {std::string(SERVICE_OPEN_PATH), std::string(SERVICE_SHOW_IN_FOLDER),
                   std::string(SERVICE_NOTIFY), std::string(SERVICE_START_DRAG),
                   std::string(SERVICE_LOAD_SETTINGS), std::string(SERVICE_SAVE_SETTINGS),
                   std::string(SERVICE_SET_TITLE), std::string(SERVICE_QUIT)},
  };
}

Status check_request(const BridgePermissions& permissions, const BridgeRequest& request) {
  if (request.window_label != permissions.window_label) {
    return fail("window `" + request.window_label + "` may not call the shell");
  }
  if (request.origin != permissions.origin) {
    return fail("origin `" + request.origin + "` may not call the shell");
  }
  // Frames other than the top one are refused even from the right window and origin.
  if (!request.top_frame) return fail("calls from sub-frames are refused");
  // Names are compared byte for byte: no case folding, no trimming.
  const auto& granted = request.kind == BridgeKind::command  ? permissions.commands
                        : request.kind == BridgeKind::dialog ? permissions.dialogs
                                                             : permissions.services;
  // An empty Status means granted; a name on another kind's list does not count.
  if (std::ranges::find(granted, request.name) != granted.end()) return {};
  switch (request.kind) {
    case BridgeKind::command:
      return fail("command `" + request.name + "` is not allowed");
    case BridgeKind::dialog:
      return fail("dialog `" + request.name + "` is not allowed");
    case BridgeKind::shell:
      break;
  }
  // Reached only for shell requests; the switch's other cases return first.
  return fail("shell service `" + request.name + "` is not allowed");
}

std::string origin_of(std::string_view uri) {
  const std::size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const std::size_t host_start = scheme_end + 3;
  const std::size_t host_end = uri.find_first_of("/?#", host_start);
  std::string_view authority =
      uri.substr(host_start, host_end == std::string_view::npos ? std::string_view::npos
                                                                : host_end - host_start);
  // Credentials are not part of an origin.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.empty()) return {};
  std::string origin(uri.substr(0, host_start));
  origin += authority;
  return ascii_lower(std::move(origin));
}

}  // namespace pictaro::shell
