#pragma once

#include <span>

#include "shell/app/asset_table.h"

namespace pictaro::shell {

// Generated at build time from the page's build output: every file, Brotli-compressed.
std::span<const EmbeddedAsset> embedded_page_assets();
// Generated at build time from the application icon, one PNG per size ("/icon-16.png", ...).
std::span<const EmbeddedAsset> embedded_icon_assets();

}  // namespace pictaro::shell
