#pragma once

// The one road of a page message into the program, whichever front end received it: the
// window's web view (src/shell/gtk) or the browser tests' bridge server. Both hand the message
// text and what they know of its sender to route(); everything after that, from parsing to the
// envelope the page unwraps, happens here, so the two cannot disagree.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app/bridge_message.h"
#include "shell/app/bridge_policy.h"

namespace pictaro::shell {

// What the front end knows of the document that posted a message.
struct PageSender {
  std::string window_label;
  std::string origin;  // "scheme://host[:port]"
  // False when the front end itself can tell that a sub-frame posted the message. Otherwise the
  // run's token still has to prove the top frame.
  bool top_frame = true;
};

// The answer to one command: the record as JSON text, or the message for the user.
struct CommandOutcome {
  bool ok = false;
  std::string body;
};
// May be called from any thread.
using CommandReply = std::function<void(CommandOutcome)>;
// Must return at once: a front end's event loop may be the caller.
using CommandHandler =
    std::function<void(std::string name, nlohmann::json args, CommandReply reply)>;

// The paths picked in an open dialog (none when it was cancelled), or why it could not be shown.
using DialogReply = std::function<void(Result<std::vector<std::string>>)>;
using DialogHandler = std::function<void(const OpenDialogOptions& options, DialogReply reply)>;

// The envelope for the page (see success_envelope and failure_envelope); may be called from any
// thread, exactly once per routed message.
using EnvelopeReply = std::function<void(std::string envelope)>;

// The window's own services (BridgeKind::shell): same shape as a command, answered by the front
// end itself. Must return at once; the reply may come from any thread.
using ServiceHandler = CommandHandler;

class PageRouter {
 public:
  // `dialogs` and `services` may be empty: the front end offers none, and the page is told so.
  PageRouter(BridgePermissions permissions, std::string token, CommandHandler commands,
             DialogHandler dialogs, ServiceHandler services = {});

  // Parses the message, checks it against the permissions (a message without this run's token
  // counts as one from a sub-frame), and hands a granted call to the command or dialog handler.
  // `reply` receives the envelope exactly once: at once for a refusal, otherwise when the
  // handler answers.
  void route(std::string_view message, const PageSender& sender, EnvelopeReply reply) const;

 private:
  BridgePermissions permissions_;
  std::string token_;
  CommandHandler commands_;
  DialogHandler dialogs_;
  ServiceHandler services_;
};

}  // namespace pictaro::shell
