#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pictaro::shell {

// Identity of the application; fixed at build time and shared by the window, the Windows
// version block and the about texts.
struct AppSettings {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view authors;
  std::string_view description;
};

struct Rgba {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  std::uint8_t alpha;
};

struct LogicalSize {
  int width;
  int height;
};

// The one application window. Everything the window backend needs to create it lives here,
// so that no backend invents its own defaults. GTK has no switch for maximizable, minimizable,
// shadow, transparent and content_protected; they stay because the Windows backend applies them.
struct WindowSettings {
  std::string_view label;
  std::string_view title;
  std::string_view content;  // the embedded page loaded at start
  LogicalSize size;
  LogicalSize min_size;
  std::optional<LogicalSize> max_size;
  bool centered;  // false: the system places the window
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool decorations;
  bool shadow;
  bool visible;
  bool focused;
  bool fullscreen;
  bool maximized;
  bool transparent;
  bool always_on_top;
  bool always_on_bottom;
  bool skip_taskbar;
  bool content_protected;
  Rgba background;  // painted before the page has drawn anything; the page frame's colour
  bool drag_drop_enabled;
};

AppSettings app_settings();
WindowSettings main_window_settings();

// "#rrggbb" for the opaque colour, as style sheets expect it.
std::string_view css_hex(const Rgba& colour, char (&buffer)[8]);

}  // namespace pictaro::shell
