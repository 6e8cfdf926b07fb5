#pragma once

#include <span>
#include <string>

#include "common/result.h"
#include "shell/app/asset_table.h"
#include "shell/app/bridge_policy.h"
#include "shell/app/settings.h"

namespace pictaro::shell {

// Everything the window backend needs to run the application, built once before the event loop
// starts and then only read.
struct AppContext {
  AppSettings app;
  WindowSettings window;
  std::string bridge_token;
  std::string bridge_script;
  std::string content_security_policy;
  AssetTable assets;
  AssetTable icons;
  BridgePermissions permissions;
};

// Fails when the embedded tables cannot serve the window: no page document, a file that does not
// decompress, or no icon.
Result<AppContext> build_app_context(std::span<const EmbeddedAsset> page,
                                     std::span<const EmbeddedAsset> icons);

}  // namespace pictaro::shell
