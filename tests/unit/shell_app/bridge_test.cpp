/*
 * Tests the pieces that carry calls between the page and the native shell. These are the
 * permission verdicts of check_request, origin_of, the parsing of bridge calls and open-dialog
 * options, and the JSON replies and envelopes sent back. They also cover the drag events and the
 * injected bridge script with its per-run token. Requests start out as if sent from the main
 * window's top frame at PAGE_ORIGIN, and the refusal tests change one field at a time to isolate
 * each message.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/app/bridge_message.h"
#include "shell/app/bridge_policy.h"
#include "shell/app/bridge_script.h"

namespace pictaro::shell {
namespace {

// Aggregate initialisation in field order: window label, origin, top-frame flag, kind and name.
BridgeRequest from_page(BridgeKind kind, std::string name) {
  return BridgeRequest{"main", std::string(PAGE_ORIGIN), true, kind, std::move(name)};
}

// Six commands and the open dialog are granted, each sent from the main window's top frame at the
// page origin.
TEST(BridgePolicy, GrantsTheCommandsAndTheOpenDialog) {
  const BridgePermissions permissions = main_window_permissions();
  for (const auto& request :
       {from_page(BridgeKind::command, "inspect_image"),
        from_page(BridgeKind::command, "convert_image"),
        from_page(BridgeKind::command, "cancel_job"),
        from_page(BridgeKind::command, "job_progress"),
        from_page(BridgeKind::command, "render_preview"),
        from_page(BridgeKind::command, "list_folder"), from_page(BridgeKind::dialog, "open")}) {
    // A Status that has a value means the request is allowed.
    EXPECT_TRUE(check_request(permissions, request).has_value()) << request.name;
  }
}

TEST(BridgePolicy, RefusesEverythingElse) {
  const BridgePermissions permissions = main_window_permissions();
  auto other_window = from_page(BridgeKind::command, "inspect_image");
  other_window.window_label = "second";
  auto other_origin = from_page(BridgeKind::command, "inspect_image");
  other_origin.origin = "https://example.com";
  // The host begins with localhost but is a different host, so the origin must match as a whole
  // and not as a prefix.
  auto lookalike_origin = from_page(BridgeKind::command, "inspect_image");
  lookalike_origin.origin = "pictaro://localhost.example.com";
  // The open dialog is granted, so here the sub-frame flag is the only reason left to refuse.
  auto sub_frame = from_page(BridgeKind::dialog, "open");
  sub_frame.top_frame = false;

  // Names are compared exactly. A different case, a trailing space, an embedded NUL, an empty name
  // and a plugin-style name are all refused. The message echoes the name byte for byte, with the
  // NUL included, which is why the string lengths are given.
  const struct {
    BridgeRequest request;
    std::string message;
  } cases[] = {
      {from_page(BridgeKind::dialog, "save"), "dialog `save` is not allowed"},
      {from_page(BridgeKind::dialog, "message"), "dialog `message` is not allowed"},
      {from_page(BridgeKind::dialog, "ask"), "dialog `ask` is not allowed"},
      {from_page(BridgeKind::dialog, "confirm"), "dialog `confirm` is not allowed"},
      {from_page(BridgeKind::dialog, "inspect_image"), "dialog `inspect_image` is not allowed"},
      {from_page(BridgeKind::command, "open"), "command `open` is not allowed"},
      {from_page(BridgeKind::command, "read_file"), "command `read_file` is not allowed"},
      {from_page(BridgeKind::command, "plugin:fs|read_file"),
       "command `plugin:fs|read_file` is not allowed"},
      {from_page(BridgeKind::command, "Inspect_image"), "command `Inspect_image` is not allowed"},
      {from_page(BridgeKind::command, "inspect_image "), "command `inspect_image ` is not allowed"},
      {from_page(BridgeKind::command, std::string("inspect_image\0", 14)),
       std::string("command `inspect_image\0` is not allowed", 39)},
      {from_page(BridgeKind::command, ""), "command `` is not allowed"},
      {other_window, "window `second` may not call the shell"},
      {other_origin, "origin `https://example.com` may not call the shell"},
      {lookalike_origin, "origin `pictaro://localhost.example.com` may not call the shell"},
      {sub_frame, "calls from sub-frames are refused"},
  };
  for (const auto& c : cases) {
    const Status verdict = check_request(permissions, c.request);
    ASSERT_FALSE(verdict.has_value()) << c.request.name;
    EXPECT_EQ(verdict.error(), c.message);
  }
}

// Scheme and host are lowercased, user info, path, query and fragment are dropped, and the port is
// kept. A URI with no authority part gives an empty origin.
TEST(OriginOf, KeepsSchemeHostAndPortOnly) {
  const struct {
    const char* uri;
    const char* origin;
  } cases[] = {
      {"pictaro://localhost/index.html", "pictaro://localhost"},
      {"pictaro://localhost", "pictaro://localhost"},
      {"PICTARO://LocalHost/x?y#z", "pictaro://localhost"},
      {"http://ipc.localhost:8080/path", "http://ipc.localhost:8080"},
      {"pictaro://user@localhost/x", "pictaro://localhost"},
      {"about:blank", ""},
      {"file:///etc/passwd", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

// Arguments arrive as payload unchanged. A call without any gets an empty object, as the dialog
// case shows.
TEST(BridgeCall, ParsesCommandsAndDialogs) {
  const auto command = parse_bridge_call(
      R"({"token":"t1","kind":"command","name":"inspect_image","args":{"path":"/a.png"}})");
  ASSERT_TRUE(command.has_value()) << command.error();
  EXPECT_EQ(command->token, "t1");
  EXPECT_EQ(command->kind, BridgeKind::command);
  EXPECT_EQ(command->name, "inspect_image");
  EXPECT_EQ(command->payload, nlohmann::json({{"path", "/a.png"}}));

  const auto dialog = parse_bridge_call(R"({"token":"t2","kind":"dialog","name":"save"})");
  ASSERT_TRUE(dialog.has_value()) << dialog.error();
  EXPECT_EQ(dialog->kind, BridgeKind::dialog);
  EXPECT_EQ(dialog->name, "save");
  EXPECT_EQ(dialog->payload, nlohmann::json::object());
}

// Refused in turn: empty text, a non-object, text that is not JSON, a missing token, a non-string
// token, an unknown kind and a missing name.
TEST(BridgeCall, RefusesMalformedMessages) {
  for (const char* text :
       {"", "[]", "not json", R"({"kind":"command","name":"x"})",
        R"({"token":1,"kind":"command","name":"x"})", R"({"token":"t","kind":"event","name":"x"})",
        R"({"token":"t","kind":"command"})"}) {
    EXPECT_FALSE(parse_bridge_call(text).has_value()) << text;
  }
}

// Filters keep their names and extension lists in the order given.
TEST(OpenDialog, ReadsTheOptionsThePageSends) {
  const auto images = parse_open_dialog_options(nlohmann::json::parse(
      R"({"title":"Choose images","multiple":true,"filters":[{"name":"Images","extensions":["png","jpg"]}]})"));
  ASSERT_TRUE(images.has_value()) << images.error();
  EXPECT_EQ(images->title, "Choose images");
  EXPECT_TRUE(images->multiple);
  EXPECT_FALSE(images->directory);
  ASSERT_EQ(images->filters.size(), 1u);
  EXPECT_EQ(images->filters[0].name, "Images");
  EXPECT_EQ(images->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));

  // A folder pick is always a single pick.
  const auto folder = parse_open_dialog_options(nlohmann::json::parse(
      R"({"title":"Choose destination folder","directory":true,"multiple":true})"));
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->directory);
  EXPECT_FALSE(folder->multiple);
  EXPECT_EQ(folder->default_path, "");
  // The folder the dialog starts in, when the page knows one.
  const auto from = parse_open_dialog_options(
      nlohmann::json::parse(R"({"directory":true,"defaultPath":"/home/ana/Bilder"})"));
  ASSERT_TRUE(from.has_value());
  EXPECT_EQ(from->default_path, "/home/ana/Bilder");

  // Each input has one field of the wrong type, or a filter without a name or extensions. The
  // whole options object is refused rather than the bad field being skipped.
  for (const char* bad :
       {R"([])", R"({"title":3})", R"({"multiple":"yes"})", R"({"filters":{}})",
        R"({"filters":[{"extensions":["png"]}]})", R"({"filters":[{"name":"x"}]})",
        R"({"filters":[{"name":"x","extensions":[1]}]})", R"({"defaultPath":7})"}) {
    EXPECT_FALSE(parse_open_dialog_options(nlohmann::json::parse(bad)).has_value()) << bad;
  }
}

// The reply follows options.multiple. No pick gives null either way, a single pick gives a JSON
// string, and several give an array. Quotes inside paths are escaped.
TEST(OpenDialog, AnswersNullOnePathOrAList) {
  OpenDialogOptions single;
  OpenDialogOptions several;
  several.multiple = true;
  EXPECT_EQ(open_dialog_reply(single, {}), "null");
  EXPECT_EQ(open_dialog_reply(several, {}), "null");
  EXPECT_EQ(open_dialog_reply(single, {"/tmp/out"}), "\"/tmp/out\"");
  EXPECT_EQ(open_dialog_reply(several, {"/a \"b\".png"}), R"(["/a \"b\".png"])");
  EXPECT_EQ(open_dialog_reply(several, {"/a.png", "/b.png"}), R"(["/a.png","/b.png"])");
  // File names need not be UTF-8; the reply must still be valid JSON.
  EXPECT_TRUE(nlohmann::json::accept(open_dialog_reply(single, {"/caf\xe9.png"})));
}

// The success envelope puts the value text in as raw JSON, unquoted. The failure envelope puts the
// message in as a JSON string, with its quotes and newline escaped.
TEST(Envelopes, CarryTheValueOrTheMessage) {
  EXPECT_EQ(success_envelope(R"({"width":1})"), R"({"ok":true,"value":{"width":1}})");
  const auto failure = nlohmann::json::parse(failure_envelope("File \"x\" is gone.\n"));
  EXPECT_EQ(failure["ok"], false);
  EXPECT_EQ(failure["error"], "File \"x\" is gone.\n");
}

// paths is always present, as an empty array when there are none.
TEST(DragEvents, NameTheKindAndCarryThePaths) {
  const auto drop = nlohmann::json::parse(drag_event_json(DragKind::drop, {"/a.png", "/b c.png"}));
  EXPECT_EQ(drop["type"], "drop");
  EXPECT_EQ(drop["paths"], nlohmann::json({"/a.png", "/b c.png"}));
  EXPECT_EQ(nlohmann::json::parse(drag_event_json(DragKind::enter, {}))["type"], "enter");
  EXPECT_EQ(nlohmann::json::parse(drag_event_json(DragKind::over, {}))["type"], "over");
  EXPECT_EQ(nlohmann::json::parse(drag_event_json(DragKind::leave, {}))["paths"],
            nlohmann::json::array());
  // The script calls the hook only if the page has defined it, so an event that arrives earlier
  // does nothing.
  EXPECT_EQ(drag_event_script(R"({"type":"leave","paths":[]})"),
            R"(window.__PICTARO_DRAG__ && window.__PICTARO_DRAG__({"type":"leave","paths":[]});)");
}

// The token is 32 lowercase hex digits and differs from one call to the next. The script embeds it
// as a constant and names both the message handler and the drag hook.
TEST(BridgeScript, CarriesItsTokenAndPostsToTheHandler) {
  const std::string token = make_bridge_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, make_bridge_token());
  const std::string script = bridge_script(token);
  EXPECT_NE(script.find("const token = \"" + token + "\";"), std::string::npos);
  EXPECT_NE(script.find("handlers." + std::string(BRIDGE_HANDLER)), std::string::npos);
  EXPECT_NE(script.find("\"" + std::string(DRAG_HOOK) + "\""), std::string::npos);
}

}  // namespace
}  // namespace pictaro::shell
