/*
 * Opens the web view to WebDriver automation on request. allow_test_automation switches automation
 * on for the view's web context; when a session starts, on_automation_started labels it with the
 * package name and version and answers its view requests with the existing view, so the session
 * drives the real window.
 */
#include "shell/gtk/test_automation.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "shell/app/settings.h"

namespace pictaro::shell::gtk {
namespace {

// Each create-web-view request gets the same view bound at connection, never a new one.
WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  const AppSettings app = app_settings();
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app.package_name).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that fail to parse stay 0: "2.5" gives 2.5.0.
  std::sscanf(std::string(app.version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

}  // namespace

bool test_automation_requested() {
  const char* flag = g_getenv("PICTARO_TEST_AUTOMATION");
  // Only the exact value "1" counts; "true" leaves automation off.
  return flag != nullptr && std::string_view(flag) == "1";
}

void allow_test_automation(WebKitWebView* view) {
  WebKitWebContext* web = webkit_web_view_get_context(view);
  webkit_web_context_set_automation_allowed(web, TRUE);
  g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace pictaro::shell::gtk
