#pragma once

#include <string>
#include <string_view>

namespace pictaro::shell {

// Name of the web view's script message handler the bridge posts to.
inline constexpr std::string_view BRIDGE_HANDLER = "pictaro";
// Function the window calls to hand a drag-and-drop event to the page's subscribers.
inline constexpr std::string_view DRAG_HOOK = "__PICTARO_DRAG__";

// The script injected at document start into the page's top frame. It defines
// window.__PICTARO__ (presence flag, invoke, openDialog, onDragDrop, the shell services) and tags
// every message with `token`, a secret of this run that sub-frames never see, so the window can
// tell a call from the top frame from anything else that reaches the message handler.
std::string bridge_script(std::string_view token);

// A fresh random token: 32 hex digits.
std::string make_bridge_token();

// The script the window evaluates to deliver one drag-and-drop event (JSON object text).
std::string drag_event_script(std::string_view event_json);

}  // namespace pictaro::shell
