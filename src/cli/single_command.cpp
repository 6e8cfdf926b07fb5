/*
 * Runs one command synchronously for the command-line tool through a dispatcher with a single
 * blocking thread, then turns the reply into output and an exit code: success text goes to stdout
 * with EXIT_OK, failures and refusals leave other codes.
 */
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "commands/arguments.h"
#include "commands/dispatch.h"
#include "commands/records.h"

namespace pictaro::cli {

int inspect(const std::string& file) {
  commands::CommandDispatcher dispatcher(1);
  const commands::Reply reply = commands::call_command(
      dispatcher, std::string(commands::INSPECT_IMAGE), nlohmann::json{{"path", file}});
  if (reply.kind == commands::ReplyKind::success) {
    std::cout << reply.body << "\n";
    return EXIT_OK;
  }
  // Any non-success reply, including an unknown command, lands here with the raw message on
  // stderr.
  std::cerr << reply.body << "\n";
  return EXIT_FAILED;
}

int call(const std::string& command, const std::string& json_args) {
  nlohmann::json args;
  try {
    args = nlohmann::json::parse(json_args);
  } catch (const nlohmann::json::exception& error) {
    std::cerr << "JSON: the arguments are not valid JSON: " << error.what() << "\n";
    return EXIT_USAGE;
  }
  commands::CommandDispatcher dispatcher(1);
  const commands::Reply reply = commands::call_command(dispatcher, command, std::move(args));
  switch (reply.kind) {
    case commands::ReplyKind::success:
      std::cout << reply.body << "\n";
      return EXIT_OK;
    case commands::ReplyKind::failure:
      // A job's failure goes to stdout quoted as a JSON string, unlike inspect, which writes it
      // raw to stderr.
      std::cout << commands::json_string(reply.body) << "\n";
      return EXIT_FAILED;
    case commands::ReplyKind::unknown_command:
      // Unknown commands leave the switch and fall through to the stderr branch below.
      break;
  }
  std::cerr << reply.body << "\n";
  return EXIT_USAGE;
}

}  // namespace pictaro::cli
