/*
 * Supplies the fixed application identity and the main window's creation settings, and formats a
 * colour for style sheets.
 */
#include "shell/app/settings.h"

#include "common/version.h"

namespace pictaro::shell {

AppSettings app_settings() {
  return AppSettings{
      .product_name = "Pictaro Pro",
      .version = VERSION,
      .identifier = "com.quorvel.pictaro",
      .package_name = "pictaro-pro",
      .authors = "Quorvel",
      .description = "Offline image converter and true raster-to-vector tool",
  };
}

WindowSettings main_window_settings() {
  // A 1260 by 780 window that can shrink to 1050 by 650 and has no upper size bound.
  return WindowSettings{
      .label = "main",
      .title = "Pictaro Pro",
      .content = "index.html",
      .size = {1260, 780},
      .min_size = {1050, 650},
      .max_size = std::nullopt,
      .centered = false,
      .resizable = true,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .decorations = true,
      .shadow = true,
      .visible = true,
      .focused = true,
      .fullscreen = false,
      .maximized = false,
      .transparent = false,
      .always_on_top = false,
      .always_on_bottom = false,
      .skip_taskbar = false,
      .content_protected = false,
      .background = {12, 18, 27, 255},
      .drag_drop_enabled = true,
  };
}

// Writes seven characters and a terminator into the caller's buffer and returns a view of them, so
// the view is valid only while buffer lives; alpha is ignored. The default background {12, 18, 27}
// gives "#0c121b".
std::string_view css_hex(const Rgba& colour, char (&buffer)[8]) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  const std::uint8_t channels[3] = {colour.red, colour.green, colour.blue};
  buffer[0] = '#';
  for (int i = 0; i < 3; ++i) {
    buffer[1 + 2 * i] = DIGITS[channels[i] >> 4];
    buffer[2 + 2 * i] = DIGITS[channels[i] & 0x0f];
  }
  buffer[7] = '\0';
  return std::string_view(buffer, 7);
}

}  // namespace pictaro::shell
