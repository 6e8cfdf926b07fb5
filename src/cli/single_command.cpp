#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "shell/commands/arguments.h"
#include "shell/commands/dispatch.h"
#include "shell/commands/records.h"

namespace pictaro::cli {

int inspect(const std::string& file) {
  shell::CommandDispatcher dispatcher(1);
  const shell::Reply reply = shell::call_command(dispatcher, std::string(shell::INSPECT_IMAGE),
                                                 nlohmann::json{{"path", file}});
  if (reply.kind == shell::ReplyKind::success) {
    std::cout << reply.body << "\n";
    return EXIT_OK;
  }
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
  shell::CommandDispatcher dispatcher(1);
  const shell::Reply reply = shell::call_command(dispatcher, command, std::move(args));
  switch (reply.kind) {
    case shell::ReplyKind::success:
      std::cout << reply.body << "\n";
      return EXIT_OK;
    case shell::ReplyKind::failure:
      std::cout << shell::json_string(reply.body) << "\n";
      return EXIT_FAILED;
    case shell::ReplyKind::unknown_command:
      break;
  }
  std::cerr << reply.body << "\n";
  return EXIT_USAGE;
}

}  // namespace pictaro::cli
