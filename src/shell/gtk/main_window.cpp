/*
 * Builds the main window, a GtkWindow whose only child is a WebKit web view showing the embedded
 * page, which is served from the asset table under a custom URI scheme. register_page_scheme runs
 * once before any view exists. create then builds the window with its geometry, icons and
 * background, the navigation guards, and the owned services, bridge and drag handling, and open
 * loads the page and shows it. Navigation is held to the page origin and no second window is ever
 * made. Files handed in before the page has finished loading are queued and delivered as a single
 * drop once load-changed reports the load finished.
 */
#include "shell/gtk/main_window.h"

#include <libsoup/soup.h>

#include <iterator>
#include <utility>
#include <vector>

#include "shell/app/bridge_policy.h"

namespace pictaro::shell::gtk {
namespace {

// Error domain for failed asset requests; every such failure is reported to WebKit with code 404
// and the loader's message.
GQuark asset_error_quark() { return g_quark_from_static_string("pictaro-asset-error"); }

// Called by WebKit for each request on the page scheme. The data pointer is the AppContext given
// to register_page_scheme, and a null path is looked up as the empty string.
void serve_page_file(WebKitURISchemeRequest* request, gpointer raw) {
  const auto* context = static_cast<const AppContext*>(raw);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto response = context->assets.load(path != nullptr ? path : "");
  if (!response) {
    GError* error = g_error_new_literal(asset_error_quark(), 404, response.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves to the heap so the GBytes can point into it without a copy; the free function
  // deletes the vector when the last reference to the bytes goes, which can be after this function
  // returns because the stream holds one.
  auto* body = new std::vector<std::uint8_t>(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response->content_type.c_str());
  // Only documents carry the Content-Security-Policy header; every other asset is served with its
  // content type alone.
  if (response->is_document) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                context->content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // These release the references this function created; what WebKit still needs it keeps through
  // references of its own.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The page stays the page: no navigation to another origin, no second window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // A link or script asking for a new window is refused outright.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Any other decision type, such as a response decision, returns FALSE and gets WebKit's default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only navigations within PAGE_ORIGIN proceed; a null URI or any other origin is ignored, so
  // following an outside link does nothing.
  if (uri != nullptr && origin_of(uri) == PAGE_ORIGIN) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Returning null from create means no new view is made, which backs up the new-window refusal in
// the policy handler.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Decodes each embedded icon into a pixbuf and gives the window the whole list. If a loader fails,
// the pixbufs collected so far are freed and the window's icon is left as it was.
Status apply_icons(GtkWindow* window, const AssetTable& icons) {
  GList* pixbufs = nullptr;
  for (const EmbeddedAsset& asset : icons.entries()) {
    auto png = brotli_decompress(asset.compressed, asset.size);
    if (!png) return fail(png.error());
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    // write feeds the whole PNG in one call; close completes decoding and reports an error if the
    // image is truncated.
    if (gdk_pixbuf_loader_write(loader, png->data(), png->size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      // The loader owns its pixbuf, so a reference is taken here before the loader is released
      // below.
      pixbufs = g_list_append(pixbufs, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    } else {
      const std::string message = "cannot load the window icon " + std::string(asset.path) + ": " +
                                  (error != nullptr ? error->message : "unknown error");
      if (error != nullptr) g_error_free(error);
      // The loader is still closed after a failed write, with its second error ignored, before it
      // is released.
      gdk_pixbuf_loader_close(loader, nullptr);
      g_object_unref(loader);
      g_list_free_full(pixbufs, g_object_unref);
      return fail(message);
    }
    g_object_unref(loader);
  }
  // The window keeps references of its own to the icons, so the list and this function's
  // references are freed right away.
  gtk_window_set_icon_list(window, pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
  return {};
}

void paint_background(GtkWindow* window, WebKitWebView* view, const Rgba& colour) {
  // The window and the web view both show the page's frame colour until the page paints.
  const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                     colour.alpha / 255.0};
  // GDK wants channels from 0.0 to 1.0, so each 0–255 value is divided by 255: red 255 becomes 1.0
  // and alpha 128 becomes about 0.502.
  webkit_web_view_set_background_color(view, &rgba);
  char hex[8];
  const std::string css =
      "window.pictaro-main { background-color: " + std::string(css_hex(colour, hex)) + "; }";
  // The rule applies only to windows with the pictaro-main class added just below. The style
  // context keeps its own reference to the provider, so this one is dropped.
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
  gtk_style_context_add_class(style, "pictaro-main");
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace

void register_page_scheme(const AppContext& context) {
  WebKitWebContext* web = webkit_web_context_get_default();
  // One page of our own, no browsing: the engine's page and image caches would only hold on to
  // previews the page has let go of.
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(PAGE_SCHEME);
  // The context is passed with no destroy function and serve_page_file reads it on every request,
  // so it must stay alive for as long as the default web context can load pages.
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), serve_page_file,
                                         const_cast<AppContext*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // A secure, CORS-capable origin: module scripts and the page's own requests work as on https.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

MainWindow::MainWindow(const AppContext& context) : context_(context) {}

// Teardown is build in reverse. The load handler goes first, so no load callback reaches a
// half-destroyed object. Drag handling and the bridge disconnect from the view in their
// destructors, so they are reset before the window is destroyed and takes the view with it.
MainWindow::~MainWindow() {
  if (load_handler_ != 0) g_signal_handler_disconnect(view_, load_handler_);
  drag_drop_.reset();
  bridge_.reset();
  services_.reset();
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

// The constructor cannot fail but build can. On failure the error is returned, and the
// unique_ptr's destructor tears down whatever build had already made.
Result<std::unique_ptr<MainWindow>> MainWindow::create(const AppContext& context, bool dialogs,
                                                       CommandHandler commands, bool automation) {
  std::unique_ptr<MainWindow> window(new MainWindow(context));
  if (auto built = window->build(dialogs, std::move(commands), automation); !built)
    return fail(built.error());
  return window;
}

// Returns at the first failure and leaves the members set so far for the destructor. Services are
// made before the bridge, which calls into them, and the view joins the window last.
Status MainWindow::build(bool dialogs, CommandHandler commands, bool automation) {
  const WindowSettings& settings = context_.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (window_ == nullptr) return fail("cannot create the window");
  // The title is copied into a std::string so GTK gets a null-terminated string.
  gtk_window_set_title(window_, std::string(settings.title).c_str());
  gtk_window_set_default_size(window_, settings.size.width, settings.size.height);
  GdkGeometry limits{};
  limits.min_width = settings.min_size.width;
  limits.min_height = settings.min_size.height;
  // A minimum size is always set, and a maximum only when the settings give one: a minimum of
  // 400×300 with no maximum gives GDK_HINT_MIN_SIZE alone.
  int hints = GDK_HINT_MIN_SIZE;
  if (settings.max_size) {
    limits.max_width = settings.max_size->width;
    limits.max_height = settings.max_size->height;
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window_, nullptr, &limits, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_decorated(window_, settings.decorations);
  gtk_window_set_deletable(window_, settings.closable);
  gtk_window_set_keep_above(window_, settings.always_on_top);
  gtk_window_set_keep_below(window_, settings.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window_, settings.skip_taskbar);
  gtk_window_set_position(window_, settings.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  // An icon that cannot be decoded stops window creation, with its message as the error.
  if (auto icons = apply_icons(window_, context_.icons); !icons) return icons;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The content manager, which the bridge needs for script messages, and the automation flag are
  // passed as properties while the view is constructed.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                       "is-controlled-by-automation",
                                       static_cast<gboolean>(automation), nullptr));
  // The view keeps its own reference to the content manager, so the local one is released.
  g_object_unref(content);
  if (view_ == nullptr) return fail("cannot create the web view");
  WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
  // The page gets no inspector, cannot open windows from script, and file URLs get no extra
  // access.
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(web_settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(web_settings, FALSE);
  paint_background(window_, view_, settings.background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(refuse_new_view), nullptr);
  // The bridge's service handler calls this object through a raw pointer, which is why the
  // destructor resets the bridge before the services.
  services_ = std::make_unique<DesktopServices>(window_);
  bridge_ = std::make_unique<PageBridge>(
      context_, window_, view_, dialogs, std::move(commands),
      [services = services_.get()](const std::string& name, const nlohmann::json& args,
                                   const CommandReply& reply) {
        services->handle(name, args, reply);
      });
  // Without drag_drop_enabled there is no DragDrop, and file drags are left to WebKit's own
  // handling.
  if (settings.drag_drop_enabled) drag_drop_ = std::make_unique<DragDrop>(view_);
  load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  return {};
}

// The URI is PAGE_ORIGIN, a slash and the content path, so a content of index.html loads
// index.html at the page origin. Maximize and fullscreen are requested before the window is shown,
// so it opens in that state.
void MainWindow::open() {
  const std::string uri = std::string(PAGE_ORIGIN) + "/" + std::string(context_.window.content);
  webkit_web_view_load_uri(view_, uri.c_str());
  if (context_.window.maximized) gtk_window_maximize(window_);
  if (context_.window.fullscreen) gtk_window_fullscreen(window_);
  // focused only counts for a visible window; a hidden window is neither shown nor presented.
  if (context_.window.visible) {
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (context_.window.focused) gtk_window_present(window_);
  }
  // The page takes the keyboard from the start: its shortcuts work before anything is clicked.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::present() { gtk_window_present(window_); }

// An empty list sends no event. Before the page loads, paths are appended in order to
// waiting_files_, so several early calls arrive together as one drop.
void MainWindow::add_files(std::vector<std::string> paths) {
  if (paths.empty()) return;
  if (!page_loaded_) {
    waiting_files_.insert(waiting_files_.end(), std::make_move_iterator(paths.begin()),
                          std::make_move_iterator(paths.end()));
    return;
  }
  // The page's own drop handling decides what to do with them, unsupported files included.
  send_drag_event(view_, DragKind::drop, paths);
}

// Each load start clears page_loaded_, so files given during a reload wait again.
void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer raw) {
  auto* self = static_cast<MainWindow*>(raw);
  if (event == WEBKIT_LOAD_STARTED) {
    self->page_loaded_ = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // Only now does the document with the bridge exist; anything evaluated earlier would reach
    // the blank page that precedes it. The bridge keeps the drop until the page subscribes.
    self->page_loaded_ = true;
    // std::exchange empties the queue before add_files runs. add_files now sees page_loaded_ set,
    // sends the queued paths as one drop, and sends nothing if the queue is empty.
    self->add_files(std::exchange(self->waiting_files_, {}));
  }
}

}  // namespace pictaro::shell::gtk
