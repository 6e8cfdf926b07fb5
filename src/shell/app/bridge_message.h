#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app/bridge_policy.h"

namespace pictaro::shell {

// One message posted by the injected bridge script, as JSON text:
//   {"token": "...", "kind": "command", "name": "inspect_image", "args": {...}}
//   {"token": "...", "kind": "dialog", "name": "open", "options": {...}}
//   {"token": "...", "kind": "shell", "name": "open_path", "args": {...}}
// NOLINTNEXTLINE(bugprone-exception-escape): json's noexcept move is reported as throwing
struct BridgeCall {
  std::string token;
  BridgeKind kind = BridgeKind::command;
  std::string name;
  nlohmann::json payload;  // command or shell arguments, or dialog options
};

Result<BridgeCall> parse_bridge_call(std::string_view text);

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  std::string title;
  bool directory = false;  // pick one folder
  bool multiple = false;   // pick several files
  std::vector<DialogFilter> filters;
  std::string default_path;  // the folder the dialog opens in; empty: the toolkit's choice
};

Result<OpenDialogOptions> parse_open_dialog_options(const nlohmann::json& options);

// The dialog's answer as the page receives it: null when nothing was picked, a list for a
// multiple pick, otherwise the single path.
std::string open_dialog_reply(const OpenDialogOptions& options,
                              const std::vector<std::string>& paths);

// Envelopes the bridge script unwraps into a resolved or a rejected promise.
std::string success_envelope(std::string_view json_value);
std::string failure_envelope(std::string_view message);

enum class DragKind { enter, over, drop, leave };

// The event object handed to the page's drag-and-drop subscribers.
std::string drag_event_json(DragKind kind, const std::vector<std::string>& paths);

}  // namespace pictaro::shell
