#pragma once

#include <webkit2/webkit2.h>

namespace pictaro::shell::gtk {

// The GUI test drives the real window through WebKit's WebDriver. That needs the web view to be
// open to automation, which a user's window never is: it is switched on only when the test sets
// PICTARO_TEST_AUTOMATION=1 (together with WebKit's own WEBKIT_INSPECTOR_SERVER, which the
// driver connects to). Nothing else in the program reads the environment.
bool test_automation_requested();

// Lets an automation session take over `view`, which must have been created controlled by
// automation. The session gets this one view and never a new window.
void allow_test_automation(WebKitWebView* view);

}  // namespace pictaro::shell::gtk
