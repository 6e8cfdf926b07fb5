/*
 * Translates between the bridge script's JSON messages and the shell. parse_bridge_call requires
 * text fields token, kind and name and keeps the payload that belongs to the kind.
 * parse_open_dialog_options validates dialog options field by field. The reply helpers format
 * dialog answers, success and failure envelopes and drag events as JSON text. Every problem comes
 * back as a failed Result with a message rather than an exception.
 */
#include "shell/app/bridge_message.h"

namespace pictaro::shell {
namespace {

using nlohmann::json;

// Paths come from the file system and need not be valid UTF-8; replace rather than throw.
std::string dump(const json& value) {
  // Compact output (indent -1), with invalid UTF-8 replaced instead of raising a type error.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<std::string> string_field(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return fail(std::string("bridge message lacks the text field `") + key + "`");
  }
  return it->get<std::string>();
}

Result<bool> optional_flag(const json& object, const char* key) {
  const auto it = object.find(key);
  // Absent and null both read as false; any other non-boolean value is refused.
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean())
    return fail(std::string("dialog option `") + key + "` must be true or false");
  return it->get<bool>();
}

}  // namespace

Result<BridgeCall> parse_bridge_call(std::string_view text) {
  // Parsing without exceptions yields a discarded value on malformed text, which is checked next
  // along with non-object JSON such as an array.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object())
    return fail("bridge message is not a JSON object");
  BridgeCall call;
  auto token = string_field(message, "token");
  if (!token) return fail(token.error());
  auto kind = string_field(message, "kind");
  if (!kind) return fail(kind.error());
  auto name = string_field(message, "name");
  if (!name) return fail(name.error());
  call.token = std::move(*token);
  call.name = std::move(*name);
  if (*kind == "command") {
    call.kind = BridgeKind::command;
    const auto args = message.find("args");
    // A missing payload becomes an empty object; a present one is kept whatever its JSON type,
    // leaving its shape to the handler.
    call.payload = args == message.end() ? json::object() : std::move(*args);
  } else if (*kind == "dialog") {
    call.kind = BridgeKind::dialog;
    const auto options = message.find("options");
    call.payload = options == message.end() ? json::object() : std::move(*options);
  } else if (*kind == "shell") {
    call.kind = BridgeKind::shell;
    const auto args = message.find("args");
    call.payload = args == message.end() ? json::object() : std::move(*args);
  } else {
    return fail("bridge message of unknown kind `" + *kind + "`");
  }
  return call;
}

Result<OpenDialogOptions> parse_open_dialog_options(const json& options) {
  if (!options.is_object()) return fail("dialog options must be an object");
  OpenDialogOptions parsed;
  if (const auto title = options.find("title"); title != options.end() && !title->is_null()) {
    if (!title->is_string()) return fail("dialog option `title` must be text");
    parsed.title = title->get<std::string>();
  }
  if (const auto from = options.find("defaultPath"); from != options.end() && !from->is_null()) {
    if (!from->is_string()) return fail("dialog option `defaultPath` must be text");
    parsed.default_path = from->get<std::string>();
  }
  auto directory = optional_flag(options, "directory");
  if (!directory) return fail(directory.error());
  auto multiple = optional_flag(options, "multiple");
  if (!multiple) return fail(multiple.error());
  parsed.directory = *directory;
  // Picking a folder excludes multiple selection: {"directory": true, "multiple": true} gives
  // multiple false.
  parsed.multiple = *multiple && !*directory;
  const auto filters = options.find("filters");
  // Without filters the options are complete; every later failure rejects the whole option set,
  // not just one filter.
  if (filters == options.end() || filters->is_null()) return parsed;
  if (!filters->is_array()) return fail("dialog option `filters` must be a list");
  for (const json& filter : *filters) {
    if (!filter.is_object()) return fail("a dialog filter must be an object");
    DialogFilter entry;
    auto name = string_field(filter, "name");
    // The generic missing-field message is replaced by one naming the filter.
    if (!name) return fail("a dialog filter needs a `name`");
    entry.name = std::move(*name);
    const auto extensions = filter.find("extensions");
    if (extensions == filter.end() || !extensions->is_array()) {
      return fail("a dialog filter needs a list of `extensions`");
    }
    for (const json& extension : *extensions) {
      if (!extension.is_string()) return fail("a dialog filter extension must be text");
      entry.extensions.push_back(extension.get<std::string>());
    }
    parsed.filters.push_back(std::move(entry));
  }
  return parsed;
}

std::string open_dialog_reply(const OpenDialogOptions& options,
                              const std::vector<std::string>& paths) {
  if (paths.empty()) return "null";
  // A multiple pick is always a list, even with one path, while a single pick is the bare string.
  if (options.multiple) return dump(json(paths));
  return dump(json(paths.front()));
}

std::string success_envelope(std::string_view json_value) {
  // The value is spliced in unescaped, so callers must pass JSON text already; failure_envelope
  // instead builds through dump, so its message gets escaped.
  std::string envelope = "{\"ok\":true,\"value\":";
  envelope += json_value;
  envelope += '}';
  return envelope;
}

std::string failure_envelope(std::string_view message) {
  return dump(json{{"ok", false}, {"error", std::string(message)}});
}

std::string drag_event_json(DragKind kind, const std::vector<std::string>& paths) {
  // Indexed by the enumerator's value, so this order must follow DragKind's declaration.
  static constexpr const char* NAMES[] = {"enter", "over", "drop", "leave"};
  json event = json::object();
  event["type"] = NAMES[static_cast<int>(kind)];
  event["paths"] = paths;
  return dump(event);
}

}  // namespace pictaro::shell
