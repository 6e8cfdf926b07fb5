/*
 * Builds the JavaScript that gives the page its bridge to the shell, plus the small scripts the
 * window evaluates later. bridge_script splices this run's token between two fixed halves, so the
 * token lands inside a string literal of the injected code. make_bridge_token draws that token
 * from the system's random source. drag_event_script wraps one event so that it reaches the
 * function the injected script installs under DRAG_HOOK; until that script has run in the top
 * frame, no subscriber can receive it.
 */
#include "shell/app/bridge_script.h"

#include <random>

namespace pictaro::shell {
namespace {

// This half ends inside an open string literal that SCRIPT_TAIL closes, so only text that needs no
// escaping, such as the hex token, may go between them. The early return stops sub-frames, a
// second injection and pages without the message handler from defining anything.
constexpr std::string_view SCRIPT_HEAD = R"JS((() => {
  "use strict";
  if (window.top !== window || window.__PICTARO__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.pictaro;
  if (!handler) return;
  const token = ")JS";

constexpr std::string_view SCRIPT_TAIL = R"JS(";
  const post = handler.postMessage.bind(handler);
  const send = (message) =>
    post(JSON.stringify(Object.assign({ token }, message))).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  const service = (name, args) => send({ kind: "shell", name, args });
  const listeners = new Set();
  // Drops that come before anyone listens (the files the program was started with reach the
  // page while it is still starting) wait for the first subscriber instead of being lost.
  let held = [];
  const deliver = (event) => {
    if (listeners.size === 0) {
      if (event && event.type === "drop") held.push(event);
      return;
    }
    for (const listener of Array.from(listeners)) {
      try { listener(event); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, "__PICTARO_DRAG__", { value: deliver });
  const shell = Object.freeze({
    present: true,
    invoke(command, args) {
      return send({ kind: "command", name: String(command), args: args === undefined ? {} : args });
    },
    openDialog(options) {
      return send({ kind: "dialog", name: "open", options: options || {} });
    },
    openPath(path) { return service("open_path", { path: String(path) }); },
    showInFolder(path) { return service("show_in_folder", { path: String(path) }); },
    notify(title, body) { return service("notify", { title: String(title), body: String(body) }); },
    startDrag(path) { return service("start_drag", { path: String(path) }); },
    loadSettings() { return service("load_settings", {}); },
    saveSettings(settings) { return service("save_settings", { settings }); },
    setTitle(title) { return service("set_title", { title: String(title) }); },
    quit() { return service("quit", {}); },
    onDragDrop(callback) {
      const listener = (event) => callback(event);
      listeners.add(listener);
      if (held.length > 0) {
        const waiting = held;
        held = [];
        // After the subscriber has its release function, as any later event would be.
        setTimeout(() => { for (const event of waiting) deliver(event); }, 0);
      }
      return Promise.resolve(() => { listeners.delete(listener); });
    },
  });
  Object.defineProperty(window, "__PICTARO__", { value: shell });
})();
)JS";

}  // namespace

// Any change in the returned text, the token included, changes the hash that
// content_security_policy puts into script-src, so the policy must be built from this same string.
std::string bridge_script(std::string_view token) {
  std::string script(SCRIPT_HEAD);
  script += token;
  script += SCRIPT_TAIL;
  return script;
}

std::string make_bridge_token() {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::random_device source;
  std::string token;
  // The low 32 bits of four words from random_device, eight hex digits each and lowest nibble
  // first, give 32 digits in all.
  for (int i = 0; i < 4; ++i) {
    const unsigned word = source();
    for (int nibble = 0; nibble < 8; ++nibble) token += DIGITS[(word >> (4 * nibble)) & 0xf];
  }
  return token;
}

// The guard makes evaluation do nothing when the hook is absent, as in a frame where the injected
// script returned early. event_json is inserted as it stands, so it must be JSON object text.
std::string drag_event_script(std::string_view event_json) {
  std::string script = "window.";
  script += DRAG_HOOK;
  script += " && window.";
  script += DRAG_HOOK;
  script += "(";
  script += event_json;
  script += ");";
  return script;
}

}  // namespace pictaro::shell
