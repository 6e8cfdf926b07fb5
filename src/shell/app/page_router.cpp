/*
 * Implements PageRouter, which turns each posted page message into exactly one envelope. route
 * parses the message and decides whether the top frame sent it by combining the front end's view
 * with the token check. It then asks check_request for permission and hands a granted call to the
 * dialog, service or command handler. That handler's later answer is wrapped as a success or
 * failure envelope.
 */
#include "shell/app/page_router.h"

#include <utility>

namespace pictaro::shell {

PageRouter::PageRouter(BridgePermissions permissions, std::string token, CommandHandler commands,
                       DialogHandler dialogs, ServiceHandler services)
    : permissions_(std::move(permissions)),
      token_(std::move(token)),
      commands_(std::move(commands)),
      dialogs_(std::move(dialogs)),
      services_(std::move(services)) {}

void PageRouter::route(std::string_view message, const PageSender& sender,
                       EnvelopeReply reply) const {
  auto call = parse_bridge_call(message);
  if (!call) return reply(failure_envelope(call.error()));

  const BridgeRequest request{
      .window_label = sender.window_label,
      .origin = sender.origin,
      // Only the script injected into the top frame knows this run's token.
      .top_frame = sender.top_frame && call->token == token_,
      .kind = call->kind,
      .name = call->name,
  };
  if (auto granted = check_request(permissions_, request); !granted) {
    return reply(failure_envelope(granted.error()));
  }

  if (call->kind == BridgeKind::dialog) {
    if (!dialogs_) return reply(failure_envelope("the dialog service is not available"));
    auto options = parse_open_dialog_options(call->payload);
    if (!options) return reply(failure_envelope(options.error()));
    // The options decide the form of the answer (one path or a list), so they travel along.
    dialogs_(*options, [options = *options,
                        reply = std::move(reply)](Result<std::vector<std::string>> picked) {
      reply(picked ? success_envelope(open_dialog_reply(options, *picked))
                   : failure_envelope(picked.error()));
    });
    return;
  }

  // The service and command paths share this callback. Moving reply into it leaves reply itself
  // empty, so every path below must answer through answer.
  auto answer = [reply = std::move(reply)](const CommandOutcome& outcome) {
    reply(outcome.ok ? success_envelope(outcome.body) : failure_envelope(outcome.body));
  };
  if (call->kind == BridgeKind::shell) {
    if (!services_) return answer({false, "the shell services are not available"});
    services_(std::move(call->name), std::move(call->payload), std::move(answer));
    return;
  }
  commands_(std::move(call->name), std::move(call->payload), std::move(answer));
}

}  // namespace pictaro::shell
