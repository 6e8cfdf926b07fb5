/*
 * Tests PageRouter, which takes a raw message from the page, parses it and checks its token,
 * sender and permission. Only then does it pass the message to the command handler, the
 * open-dialog handler or the shell-service handler. Each answer is wrapped in an ok/value or
 * ok/error envelope and given to the reply callback. Harness builds routers whose handlers record
 * what they receive and reply at once with set answers, so a test can check both the envelopes and
 * whether any handler ran. A message with the wrong token is refused as if it came from a
 * sub-frame.
 */
#include "shell/app/page_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pictaro::shell {
namespace {

using nlohmann::json;

// This is the token each router is built with. Any other token in a message marks it as not coming
// from the top frame.
constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";

// The main window's top frame at the page origin, which passes every sender check.
PageSender from_page() { return PageSender{"main", std::string(PAGE_ORIGIN), true}; }

// Dialog options go under "options" and everything else under "args".
std::string message(const char* kind, const char* name, json payload = json::object(),
                    const char* token = TOKEN) {
  json text = {{"token", token}, {"kind", kind}, {"name", name}};
  text[std::string(kind) == "dialog" ? "options" : "args"] = std::move(payload);
  return text.dump();
}

// A router whose handlers record what reached them and answer at once with what the test set.
struct Harness {
  // Each call that reached a handler, with its name and arguments, in arrival order.
  std::vector<std::pair<std::string, json>> commands;
  std::vector<OpenDialogOptions> dialogs;
  std::vector<std::pair<std::string, json>> services;
  // By default commands succeed with a small object, services succeed with null, and the dialog
  // picks one file.
  CommandOutcome command_answer{true, R"({"width":1})"};
  CommandOutcome service_answer{true, "null"};
  bool offer_services = true;
  Result<std::vector<std::string>> dialog_answer = std::vector<std::string>{"/a.png"};
  bool offer_dialogs = true;

  PageRouter router() {
    DialogHandler dialog;
    // A handler that is not offered stays an empty function, which lets tests reach the "not
    // available" refusals.
    if (offer_dialogs) {
      // The handlers capture this, so a router must not outlive its Harness. router() reads the
      // current fields each time it is called, so a changed answer applies from the next route.
      dialog = [this](const OpenDialogOptions& options, DialogReply reply) {
        dialogs.push_back(options);
        reply(dialog_answer);
      };
    }
    ServiceHandler service;
    if (offer_services) {
      service = [this](std::string name, json args, CommandReply reply) {
        services.emplace_back(std::move(name), std::move(args));
        reply(service_answer);
      };
    }
    return PageRouter(
        main_window_permissions(), TOKEN,
        [this](std::string name, json args, CommandReply reply) {
          commands.emplace_back(std::move(name), std::move(args));
          reply(command_answer);
        },
        std::move(dialog), std::move(service));
  }

  // The envelopes the page received for one message, as JSON.
  std::vector<json> route(const std::string& text, const PageSender& sender = from_page()) {
    std::vector<json> envelopes;
    router().route(text, sender,
                   [&](std::string envelope) { envelopes.push_back(json::parse(envelope)); });
    return envelopes;
  }
};

json refused(const std::string& why) { return json{{"ok", false}, {"error", why}}; }

// In every case the page gets exactly one refusal and no handler runs. A forged token is refused
// as a sub-frame call, and bad open-dialog options are refused before the dialog handler runs.
TEST(PageRouter, RefusesBeforeAnyHandlerRuns) {
  PageSender sub_frame = from_page();
  sub_frame.top_frame = false;
  PageSender elsewhere = from_page();
  elsewhere.origin = "https://example.com";
  PageSender second_window = from_page();
  second_window.window_label = "second";

  const struct {
    const char* label;
    std::string text;
    PageSender sender;
    std::string error;
  } cases[] = {
      {"not JSON", "{", from_page(), "bridge message is not a JSON object"},
      {"no token", R"({"kind":"command","name":"inspect_image"})", from_page(),
       "bridge message lacks the text field `token`"},
      // A page script posting to the handler itself does not know the run's token.
      {"forged token", message("command", "inspect_image", {{"path", "/a.png"}}, "0"), from_page(),
       "calls from sub-frames are refused"},
      {"forged dialog", message("dialog", "save", json::object(), "0"), from_page(),
       "calls from sub-frames are refused"},
      {"sub-frame with the token", message("command", "inspect_image"), sub_frame,
       "calls from sub-frames are refused"},
      {"other origin", message("command", "inspect_image"), elsewhere,
       "origin `https://example.com` may not call the shell"},
      {"other window", message("command", "inspect_image"), second_window,
       "window `second` may not call the shell"},
      {"other command", message("command", "read_file"), from_page(),
       "command `read_file` is not allowed"},
      {"save dialog", message("dialog", "save"), from_page(), "dialog `save` is not allowed"},
      {"confirm dialog", message("dialog", "confirm"), from_page(),
       "dialog `confirm` is not allowed"},
      {"bad dialog options", message("dialog", "open", {{"multiple", "yes"}}), from_page(),
       "dialog option `multiple` must be true or false"},
  };
  for (const auto& c : cases) {
    Harness harness;
    EXPECT_EQ(harness.route(c.text, c.sender), std::vector<json>{refused(c.error)}) << c.label;
    EXPECT_TRUE(harness.commands.empty()) << c.label;
    EXPECT_TRUE(harness.dialogs.empty()) << c.label;
  }
}

// The success text is embedded as JSON, so "null" becomes a JSON null, and failure text becomes
// the error. The arguments reach the handler unchanged, including the unknown field "extra".
TEST(PageRouter, HandsGrantedCommandsOnAndWrapsTheirAnswer) {
  struct Case {
    CommandOutcome answer;
    json envelope;
  };
  const std::vector<Case> cases = {
      {CommandOutcome{true, R"({"width":3,"height":2})"},
       {{"ok", true}, {"value", {{"width", 3}, {"height", 2}}}}},
      {CommandOutcome{true, "null"}, {{"ok", true}, {"value", nullptr}}},
      {CommandOutcome{false, "File is over the 200 MB safety limit."},
       refused("File is over the 200 MB safety limit.")},
  };
  for (const auto& c : cases) {
    Harness harness;
    harness.command_answer = c.answer;
    const json args = {{"path", "/pictures/cat.png"}, {"extra", 1}};
    EXPECT_EQ(harness.route(message("command", "convert_image", args)),
              std::vector<json>{c.envelope});
    ASSERT_EQ(harness.commands.size(), 1u);
    EXPECT_EQ(harness.commands[0].first, "convert_image");
    EXPECT_EQ(harness.commands[0].second, args);
  }
}

// With multiple set, even a single pick comes back as an array. The folder options have multiple
// false, so one pick comes back as a string. An empty pick gives null, and a failed dialog gives a
// refusal.
TEST(PageRouter, AnswersTheOpenDialogInTheFormItsOptionsAskFor) {
  const json images = {{"title", "Choose images"},
                       {"multiple", true},
                       {"filters", {{{"name", "Images"}, {"extensions", {"png"}}}}}};
  const json folder = {
      {"title", "Choose destination folder"}, {"directory", true}, {"multiple", false}};
  const struct {
    const char* label;
    json options;
    Result<std::vector<std::string>> picked;
    json envelope;
  } cases[] = {
      {"several files",
       images,
       std::vector<std::string>{"/a.png", "/b.png"},
       {{"ok", true}, {"value", {"/a.png", "/b.png"}}}},
      {"one file of several",
       images,
       std::vector<std::string>{"/a.png"},
       {{"ok", true}, {"value", {"/a.png"}}}},
      {"a folder", folder, std::vector<std::string>{"/out"}, {{"ok", true}, {"value", "/out"}}},
      {"cancelled", folder, std::vector<std::string>{}, {{"ok", true}, {"value", nullptr}}},
      {"failed", images, fail("the dialog could not be shown"),
       refused("the dialog could not be shown")},
  };
  for (const auto& c : cases) {
    Harness harness;
    harness.dialog_answer = c.picked;
    EXPECT_EQ(harness.route(message("dialog", "open", c.options)), std::vector<json>{c.envelope})
        << c.label;
    ASSERT_EQ(harness.dialogs.size(), 1u) << c.label;
    // The handler receives the parsed options, so the title the page sent reaches it.
    EXPECT_EQ(harness.dialogs[0].title, c.options["title"]) << c.label;
    EXPECT_TRUE(harness.commands.empty()) << c.label;
  }
}

// "shell" messages go only to the service handler. A name must be on the service list for its own
// kind, so convert_image sent as a service and open_path sent as a command are both refused.
TEST(PageRouter, HandsShellServicesToTheWindowNeverToTheCommands) {
  Harness harness;
  harness.service_answer = {true, R"({"outputDir":"/kept"})"};
  const json kept = {{"ok", true}, {"value", {{"outputDir", "/kept"}}}};
  EXPECT_EQ(harness.route(message("shell", "load_settings")), std::vector<json>{kept});
  harness.service_answer = {false, "Your saved settings could not be read."};
  EXPECT_EQ(harness.route(message("shell", "load_settings")),
            std::vector<json>{refused("Your saved settings could not be read.")});
  ASSERT_EQ(harness.services.size(), 2u);
  EXPECT_TRUE(harness.commands.empty());

  // A command name sent as a service, or an unknown service, is refused before any handler.
  EXPECT_EQ(harness.route(message("shell", "convert_image")),
            std::vector<json>{refused("shell service `convert_image` is not allowed")});
  EXPECT_EQ(harness.route(message("command", "open_path", {{"path", "/"}})),
            std::vector<json>{refused("command `open_path` is not allowed")});
  EXPECT_EQ(harness.route(message("shell", "run_program")),
            std::vector<json>{refused("shell service `run_program` is not allowed")});
  // Without this run's token a service is refused like anything else from a sub-frame.
  EXPECT_EQ(harness.route(message("shell", "open_path", {{"path", "/"}}, "forged")),
            std::vector<json>{refused("calls from sub-frames are refused")});
  // Still two, because none of the refused calls reached the handler.
  EXPECT_EQ(harness.services.size(), 2u);

  // With no service handler, an allowed service name gets a "not available" refusal rather than a
  // permission refusal.
  Harness bare;
  bare.offer_services = false;
  EXPECT_EQ(bare.route(message("shell", "save_settings", {{"settings", json::object()}})),
            std::vector<json>{refused("the shell services are not available")});
}

// Permission is checked before the handler's presence, so save is refused as not allowed even
// without a dialog service.
TEST(PageRouter, SaysSoWhenNoDialogServiceIsOffered) {
  Harness harness;
  harness.offer_dialogs = false;
  EXPECT_EQ(harness.route(message("dialog", "open")),
            std::vector<json>{refused("the dialog service is not available")});
  // The refusal of other dialogs does not depend on the service.
  EXPECT_EQ(harness.route(message("dialog", "save")),
            std::vector<json>{refused("dialog `save` is not allowed")});
}

// The handler keeps the reply and returns, so route ends without an envelope. The envelope goes
// out only when the kept reply is called later, which means the router must keep the reply
// callback usable after route has returned.
TEST(PageRouter, AnswersWhenTheHandlerDoesEvenAfterRouteReturned) {
  CommandReply held;
  PageRouter router(main_window_permissions(), TOKEN,
                    [&](std::string, json, CommandReply reply) { held = std::move(reply); }, {});
  std::optional<std::string> envelope;
  router.route(message("command", "inspect_image"), from_page(),
               [&](std::string text) { envelope = std::move(text); });
  EXPECT_FALSE(envelope.has_value());
  // This checks that the handler was given a callable reply.
  ASSERT_TRUE(static_cast<bool>(held));
  held({false, "Cannot read input: gone"});
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(json::parse(*envelope), refused("Cannot read input: gone"));
}

}  // namespace
}  // namespace pictaro::shell
