/*
 * Tests the shell's startup helpers. run_on_thread runs a callback on a new named thread with a
 * requested stack size, and reports through an error text when that thread cannot be made.
 * fatal_message gives each StartupFailure a fixed text, and die and build_context_or_die print
 * that text and exit with FATAL_EXIT_STATUS. build_app_context joins window settings, the bridge
 * script and its content security policy, the permission lists and the page and icon tables, or
 * returns the first problem as text. Tables come from TestAssets objects, which each test keeps
 * alive while their entries are in use.
 */
#include "shell/app/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

#include "shell/app/bridge_script.h"
#include "shell/app/content_policy.h"
#include "test_assets.h"

namespace pictaro::shell {
namespace {

using testing::TestAssets;

TEST(ContextThread, RunsWithTheLargeStackAndItsName) {
  // These are written on the new thread through the reference capture and are read only after
  // run_on_thread has returned.
  std::size_t stack = 0;
  char name[16] = {};
  bool other_thread = false;
  // The caller's id is captured so the callback can show that it ran on a thread other than the
  // test's own.
  const pthread_t caller = pthread_self();
  const auto started = run_on_thread(CONTEXT_THREAD_NAME, CONTEXT_STACK_BYTES, [&] {
    pthread_attr_t attributes;
    // ASSERT inside the lambda only returns from the lambda, so a failure here leaves stack at 0
    // and the check below fails.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    // Linux thread names hold at most 15 characters plus the terminator, so a 16-byte buffer fits
    // "ctx-generation" (14 characters).
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  // started holds either success or an error text, and the text is printed if the thread was not
  // made.
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(other_thread);
  // 8 << 20 is 8,388,608 bytes (8 MiB), the size named in the thread_creation message. The check
  // is "at least" because the system may round the stack size up.
  EXPECT_GE(stack, std::size_t{8} << 20);
  EXPECT_STREQ(name, "ctx-generation");
}

TEST(ContextThread, ReportsAThreadThatCannotBeCreated) {
  // A stack size below the system minimum makes thread creation fail.
  bool ran = false;
  // A 1-byte stack is refused, so the callback must never run and started must carry an error.
  const auto started = run_on_thread("tiny", 1, [&] { ran = true; });
  EXPECT_FALSE(started.has_value());
  EXPECT_FALSE(ran);
}

TEST(FatalMessages, AreTheFixedTexts) {
  // The thread_creation text drops its detail ("EAGAIN"), while each other failure appends the
  // detail after a fixed prefix.
  EXPECT_EQ(fatal_message(StartupFailure::thread_creation, "EAGAIN"),
            "unable to create thread with 8MiB stack");
  EXPECT_EQ(fatal_message(StartupFailure::context_creation, "no page"),
            "the generated application context failed during creation: no page");
  EXPECT_EQ(fatal_message(StartupFailure::shell_build, "cannot open display"),
            "failed to start Pictaro Pro: cannot open display");
  EXPECT_EQ(fatal_message(StartupFailure::setup, "no web view"),
            "Failed to setup app: no web view");
}

TEST(FatalMessagesDeathTest, EndTheProcessWithTheFailureStatus) {
  // EXPECT_EXIT runs the call in a child process. The anchored pattern means stderr must hold
  // exactly the message and one newline.
  EXPECT_EXIT(die(StartupFailure::setup, "no web view"),
              ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "^Failed to setup app: no web view\n$");
  const TestAssets icons({{"/icon-16.png", "png"}});
  const auto icon_entries = icons.entries();
  // An empty page table with a valid icon table fails because there is no /index.html, so the
  // context_creation text is printed.
  EXPECT_EXIT(build_context_or_die({}, icon_entries), ::testing::ExitedWithCode(FATAL_EXIT_STATUS),
              "^the generated application context failed during creation: "
              "the embedded page has no /index.html\n$");
}

TEST(AppContext, HoldsSettingsPolicyAndTables) {
  const TestAssets page({{"/index.html", "<p>x</p>"}, {"/assets/index-1.js", "1"}});
  const TestAssets icons({{"/icon-16.png", "png"}});
  const auto page_entries = page.entries();
  const auto icon_entries = icons.entries();
  // A page with /index.html and one icon is enough for build_context_or_die to return a context.
  const AppContext context = build_context_or_die(page_entries, icon_entries);
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.size.width, 1260);
  EXPECT_EQ(context.window.size.height, 780);
  EXPECT_EQ(context.window.min_size.width, 1050);
  EXPECT_EQ(context.window.min_size.height, 650);
  EXPECT_FALSE(context.window.max_size.has_value());
  EXPECT_EQ(context.app.product_name, "Pictaro Pro");
  // The script and policy are checked against the same functions fed with the context's own token
  // and script, so these lines test consistency rather than fixed text.
  EXPECT_EQ(context.bridge_script, bridge_script(context.bridge_token));
  EXPECT_EQ(context.content_security_policy, content_security_policy(context.bridge_script));
  // Vector equality compares in order, so the order of the names is part of what is checked.
  EXPECT_EQ(context.permissions.commands,
            (std::vector<std::string>{"inspect_image", "convert_image", "cancel_job",
                                      "job_progress", "render_preview", "list_folder"}));
  EXPECT_EQ(context.permissions.dialogs, (std::vector<std::string>{"open"}));
  EXPECT_EQ(context.permissions.services,
            (std::vector<std::string>{"open_path", "show_in_folder", "notify", "start_drag",
                                      "load_settings", "save_settings", "set_title", "quit"}));
  EXPECT_NE(context.assets.find("/assets/index-1.js"), nullptr);
  EXPECT_NE(context.icons.find("/icon-16.png"), nullptr);
}

TEST(AppContext, RefusesTablesThatCannotServeTheWindow) {
  const TestAssets page({{"/index.html", "<p>x</p>"}});
  TestAssets broken_page({{"/index.html", "<p>x</p>"}, {"/assets/a.js", "1"}});
  broken_page.corrupt("/assets/a.js");
  const TestAssets icons({{"/icon-16.png", "png"}});
  const auto page_entries = page.entries();
  const auto broken_entries = broken_page.entries();
  const auto icon_entries = icons.entries();
  // With an empty icon table the icon error is the one reported. With a corrupted page stream the
  // build fails and names the file by its path, so streams are checked while the context is built.
  EXPECT_EQ(build_app_context(page_entries, {}).error(), "the embedded icon set is empty");
  EXPECT_EQ(build_app_context(broken_entries, icon_entries).error(),
            "page file /assets/a.js is corrupt");
  EXPECT_TRUE(build_app_context(page_entries, icon_entries).has_value());
}

}  // namespace
}  // namespace pictaro::shell
