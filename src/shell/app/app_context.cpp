/*
 * Builds the read-only context once. It loads both embedded tables and refuses them unless the
 * page document exists, the icon set is non-empty and every entry decompresses. Only then does it
 * derive the bridge token, the script that carries it, and the content security policy from that
 * script, an order each step depends on.
 */
#include "shell/app/app_context.h"

#include "shell/app/bridge_script.h"
#include "shell/app/content_policy.h"

namespace pictaro::shell {
namespace {

// A corrupt table would otherwise surface only as a blank window much later.
Status check_table(const AssetTable& table, const char* what) {
  for (const EmbeddedAsset& asset : table.entries()) {
    auto bytes = brotli_decompress(asset.compressed, asset.size);
    if (!bytes) return fail(std::string(what) + " file " + std::string(asset.path) + " is corrupt");
  }
  return {};
}

}  // namespace

Result<AppContext> build_app_context(std::span<const EmbeddedAsset> page,
                                     std::span<const EmbeddedAsset> icons) {
  AppContext context;
  context.app = app_settings();
  context.window = main_window_settings();
  context.assets = AssetTable(page);
  context.icons = AssetTable(icons);
  // resolve() ends every lookup at /index.html, so this check keeps load() from failing on
  // ordinary paths.
  if (context.assets.find("/index.html") == nullptr)
    return fail("the embedded page has no /index.html");
  if (context.icons.entries().empty()) return fail("the embedded icon set is empty");
  if (auto ok = check_table(context.assets, "page"); !ok) return fail(ok.error());
  if (auto ok = check_table(context.icons, "icon"); !ok) return fail(ok.error());
  context.bridge_token = make_bridge_token();
  context.bridge_script = bridge_script(context.bridge_token);
  context.content_security_policy = content_security_policy(context.bridge_script);
  context.permissions = main_window_permissions();
  return context;
}

}  // namespace pictaro::shell
