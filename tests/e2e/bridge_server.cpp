// Test-only stand-in for the desktop window, for browser tests of the page.
//
// It serves the embedded page files over HTTP on the loopback interface, with the same content
// security policy the window sends, and answers the page bridge's messages through the window's
// own page router and command dispatch. The browser test injects the window's own bridge script
// (fetched from /__test/bridge.js) and forwards each message the script posts to POST /__bridge,
// saying which frame and origin it came from. Open dialogs are answered from a queue the test
// fills (POST /__test/dialog); drag-and-drop events are fired by the test inside the page.
//
// The server ends by itself after --lifetime seconds (default 300), or on POST /__test/quit.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "shell/app/asset_table.h"
#include "shell/app/bridge_policy.h"
#include "shell/app/bridge_script.h"
#include "shell/app/content_policy.h"
#include "shell/app/embedded.h"
#include "shell/app/page_router.h"

namespace {

using nlohmann::json;
using namespace pictaro::shell;
using namespace pictaro::commands;

constexpr const char* LOOPBACK = "127.0.0.1";
constexpr int DEFAULT_LIFETIME_SECONDS = 300;
constexpr int MAX_LIFETIME_SECONDS = 3600;

// The options of an open dialog in the page's own form, leaving out what was not asked for.
json page_form(const OpenDialogOptions& options) {
  json form = json::object();
  if (!options.title.empty()) form["title"] = options.title;
  if (options.directory) form["directory"] = true;
  if (options.multiple) form["multiple"] = true;
  if (!options.filters.empty()) {
    form["filters"] = json::array();
    for (const DialogFilter& filter : options.filters) {
      form["filters"].push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    }
  }
  return form;
}

// What the test queued for the open dialogs, and what the page asked them, as the router let
// the options through.
class DialogDesk {
 public:
  void queue(std::vector<std::string> paths) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(paths));
  }

  // The paths for one dialog, or an error when the test queued nothing.
  pictaro::Result<std::vector<std::string>> answer(const OpenDialogOptions& options) {
    std::lock_guard lock(mutex_);
    seen_.push_back(page_form(options));
    if (answers_.empty()) return pictaro::fail("no dialog answer was queued by the test");
    std::vector<std::string> paths = std::move(answers_.front());
    answers_.pop_front();
    return paths;
  }

  json seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::vector<std::string>> answers_;
  json seen_ = json::array();
};

// Stops the server at the deadline or when asked, whichever comes first.
class Lifetime {
 public:
  explicit Lifetime(std::chrono::seconds limit)
      : deadline_(std::chrono::steady_clock::now() + limit) {}

  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    wake_.notify_all();
  }

  void run_until_end(httplib::Server& server) {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_until(lock, deadline_, [this] { return ended_; })) {
      std::fprintf(stderr, "bridge server: lifetime over, stopping\n");
    }
    server.stop();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

struct ServerState {
  AssetTable assets;
  std::string token;
  std::string script;
  std::string policy;
  CommandDispatcher dispatcher;
  DialogDesk dialogs;
};

// The window's router, with this server's origin standing in for the window's page origin.
PageRouter make_router(ServerState& state, std::string origin) {
  BridgePermissions permissions = main_window_permissions();
  permissions.origin = std::move(origin);
  return PageRouter(
      std::move(permissions), state.token,
      [&state](std::string name, json args, CommandReply reply) {
        state.dispatcher.dispatch(
            std::move(name), std::move(args), [reply = std::move(reply)](Reply outcome) {
              reply({outcome.kind == ReplyKind::success, std::move(outcome.body)});
            });
      },
      [&state](const OpenDialogOptions& options, DialogReply reply) {
        reply(state.dialogs.answer(options));
      });
}

// Routes one message of the bridge script and waits for the envelope the script unwraps.
std::string handle_bridge_message(const PageRouter& router, const httplib::Request& req) {
  const PageSender sender{
      .window_label = "main",
      .origin = req.get_header_value("X-Frame-Origin"),
      .top_frame = req.get_header_value("X-Top-Frame") == "1",
  };
  auto envelope = std::make_shared<std::promise<std::string>>();
  auto answered = envelope->get_future();
  router.route(req.body, sender,
               [envelope](std::string text) { envelope->set_value(std::move(text)); });
  return answered.get();
}

void serve_asset(const ServerState& state, const httplib::Request& req, httplib::Response& res) {
  auto asset = state.assets.load(req.path);
  if (!asset) {
    res.status = 404;
    res.set_content(asset.error(), "text/plain");
    return;
  }
  if (asset->is_document) res.set_header("Content-Security-Policy", state.policy);
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::string(asset->body.begin(), asset->body.end()), asset->content_type);
}

int parse_lifetime(int argc, char** argv) {
  int seconds = DEFAULT_LIFETIME_SECONDS;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lifetime" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--lifetime SECONDS]\n", argv[0]);
      return -1;
    }
  }
  if (seconds <= 0 || seconds > MAX_LIFETIME_SECONDS) {
    std::fprintf(stderr, "lifetime must be 1 to %d seconds\n", MAX_LIFETIME_SECONDS);
    return -1;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int lifetime_seconds = parse_lifetime(argc, argv);
  if (lifetime_seconds < 0) return 2;

  ServerState state{
      .assets = AssetTable(embedded_page_assets()),
      .token = make_bridge_token(),
      .script = {},
      .policy = {},
      .dispatcher = CommandDispatcher(3),
      .dialogs = {},
  };
  state.script = bridge_script(state.token);
  state.policy = content_security_policy(state.script);

  httplib::Server server;
  const int port = server.bind_to_any_port(LOOPBACK);
  if (port <= 0) {
    std::fprintf(stderr, "bridge server: cannot bind to %s\n", LOOPBACK);
    return 1;
  }
  const std::string origin = "http://" + std::string(LOOPBACK) + ":" + std::to_string(port);
  const PageRouter router = make_router(state, origin);

  Lifetime lifetime{std::chrono::seconds(lifetime_seconds)};

  server.Post("/__bridge", [&router](const httplib::Request& req, httplib::Response& res) {
    res.set_content(handle_bridge_message(router, req), "application/json");
  });
  server.Get("/__test/bridge.js", [&state](const httplib::Request&, httplib::Response& res) {
    res.set_content(state.script, "text/javascript");
  });
  server.Post("/__test/dialog", [&state](const httplib::Request& req, httplib::Response& res) {
    try {
      state.dialogs.queue(json::parse(req.body).get<std::vector<std::string>>());
      res.set_content("{}", "application/json");
    } catch (const json::exception& e) {
      res.status = 400;
      res.set_content(e.what(), "text/plain");
    }
  });
  server.Get("/__test/dialogs", [&state](const httplib::Request&, httplib::Response& res) {
    res.set_content(state.dialogs.seen().dump(), "application/json");
  });
  server.Post("/__test/quit", [&lifetime](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
    lifetime.end();
  });
  server.Get(R"(/.*)", [&state](const httplib::Request& req, httplib::Response& res) {
    serve_asset(state, req, res);
  });

  std::thread watchdog([&] { lifetime.run_until_end(server); });
  std::printf("listening %s\n", origin.c_str());
  std::fflush(stdout);
  const bool ok = server.listen_after_bind();
  lifetime.end();
  watchdog.join();
  return ok ? 0 : 1;
}
