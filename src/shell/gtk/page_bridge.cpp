/*
 * Connects the page's script messages to the router. Each text message the page posts to the
 * bridge handler is routed with a sender built from the view's current URI, and the router's
 * envelope goes back as the reply on a later turn of the event loop. The constructor registers the
 * handler and injects the bridge script at document start in the top frame only; the destructor
 * disconnects the handler. When native dialogs are offered, the router can open a GTK file
 * chooser, whose chosen paths return through the dialog reply once the user answers.
 */
#include "shell/gtk/page_bridge.h"

#include <utility>
#include <vector>

#include "shell/app/bridge_script.h"

namespace pictaro::shell::gtk {
namespace {

// One unanswered page call. Owns a reference to the reply and to the script context it belongs
// to; answering consumes it.
struct PendingCall {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string envelope;
};

// Takes a reference to both the reply and the JS context, so both survive until answer_on_loop
// runs, however late the router answers; the envelope is filled in by answer.
PendingCall* hold(JSCContext* js, WebKitScriptMessageReply* reply) {
  return new PendingCall{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js)), {}};
}

// Runs once as an idle source. It turns the envelope into a JS string in the call's own context,
// returns it to the page, then drops both references and frees the call.
gboolean answer_on_loop(gpointer raw) {
  auto* call = static_cast<PendingCall*>(raw);
  JSCValue* value = jsc_value_new_string(call->js, call->envelope.c_str());
  webkit_script_message_reply_return_value(call->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(call->reply);
  g_object_unref(call->js);
  delete call;
  return G_SOURCE_REMOVE;
}

// Safe from any thread: the answer is always given on a later turn of the event loop. An idle
// source rather than g_main_context_invoke, which would run the answer on a job thread that
// happened to acquire the loop's context between two turns.
void answer(PendingCall* call, std::string envelope) {
  call->envelope = std::move(envelope);
  g_idle_add(answer_on_loop, call);
}

// For answers known at once, such as a malformed message. These still go through the idle path, so
// every reply reaches the page on a later turn of the loop.
void answer_now(JSCContext* js, WebKitScriptMessageReply* reply, std::string envelope) {
  answer(hold(js, reply), std::move(envelope));
}

// Extension filters ignore letter case: "*.png" becomes "*.[pP][nN][gG]".
std::string case_blind_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    // Characters without case are copied as they are, including digits, dots and bytes outside
    // ASCII, which g_ascii_tolower leaves unchanged; glob metacharacters are escaped first. So
    // "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]" and "j*" gives "*.[jJ]\*".
    if (lower == upper) {
      if (c == '*' || c == '?' || c == '[' || c == ']') pattern += '\\';
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

// Keeps the dialog reply on the heap from the moment the dialog is shown until its response
// handler frees it.
struct DialogCall {
  DialogReply reply;
};

// Only ACCEPT yields paths; any other response calls the reply with an empty list. The reply is
// then called once, and the state and dialog are released.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer raw) {
  auto* state = static_cast<DialogCall*>(raw);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* file = files; file != nullptr; file = file->next) {
      paths.emplace_back(static_cast<const char*>(file->data));
      // Each filename from get_filenames belongs to the caller, so it is copied into paths and
      // freed, and the list itself is freed after.
      g_free(file->data);
    }
    g_slist_free(files);
  }
  state->reply(std::move(paths));
  delete state;
  // Releases the reference created by gtk_file_chooser_native_new, ending the dialog's life after
  // its response.
  g_object_unref(dialog);
}

}  // namespace

// native_dialogs runs while router_ is being constructed. Its lambda captures this but is only
// called later, when the router asks for a dialog.
PageBridge::PageBridge(const AppContext& context, GtkWindow* window, WebKitWebView* view,
                       bool dialogs, CommandHandler commands, ServiceHandler services)
    : context_(context),
      window_(window),
      view_(view),
      router_(context.permissions, context.bridge_token, std::move(commands),
              native_dialogs(dialogs), std::move(services)) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  // The signal name carries the handler name as its detail, so only messages posted to that
  // handler reach on_message.
  const std::string signal = "script-message-with-reply-received::" + std::string(BRIDGE_HANDLER);
  handler_id_ = g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(BRIDGE_HANDLER).c_str(), nullptr);
  // The bridge script goes into the top frame only; sub-frames never learn the token.
  WebKitUserScript* script =
      webkit_user_script_new(context_.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

PageBridge::~PageBridge() {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  g_signal_handler_disconnect(manager, handler_id_);
}

// Non-text messages get a failure envelope; text is copied out of JS and routed. Returning TRUE
// tells WebKit the reply will come later, from answer.
gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer raw) {
  auto* self = static_cast<PageBridge*>(raw);
  JSCContext* js = jsc_value_get_context(value);
  if (!jsc_value_is_string(value)) {
    answer_now(js, reply, failure_envelope("bridge message is not text"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  self->handle(text, js, reply);
  g_free(text);
  return TRUE;
}

// The origin comes from the view's current URI, with null read as empty, so the router checks it
// against the page origin; the window label comes from the settings.
void PageBridge::handle(std::string_view text, JSCContext* js, WebKitScriptMessageReply* reply) {
  const char* uri = webkit_web_view_get_uri(view_);
  const PageSender sender{
      .window_label = std::string(context_.window.label),
      .origin = origin_of(uri != nullptr ? uri : ""),
      // The message handler cannot tell frames apart; the token the router checks can.
      .top_frame = true,
  };
  // The call is held before routing because the router may answer after this method returns, even
  // from another thread. answer stores the envelope and schedules the reply on the loop.
  PendingCall* pending = hold(js, reply);
  router_.route(text, sender,
                [pending](std::string envelope) { answer(pending, std::move(envelope)); });
}

// When dialogs are not offered, the router gets an empty handler.
DialogHandler PageBridge::native_dialogs(bool offered) {
  if (!offered) return {};
  return [this](const OpenDialogOptions& options, DialogReply reply) {
    open_dialog(options, std::move(reply));
  };
}

// Builds a modal native chooser over the window. Folder mode ignores the filters; file mode adds
// one filter per DialogFilter, with a case-blind pattern for each extension. A default path is
// used only if it names an existing directory. The method returns at once, and the reply comes
// later from on_dialog_response.
void PageBridge::open_dialog(const OpenDialogOptions& options, DialogReply reply) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An empty title is passed as null.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), window_, action, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!options.default_path.empty() &&
      g_file_test(options.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
  }
  if (!options.directory) {
    for (const DialogFilter& filter : options.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const std::string& extension : filter.extensions) {
        gtk_file_filter_add_pattern(gtk_filter, case_blind_pattern(extension).c_str());
      }
      gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // From here the response handler owns the state and deletes it in on_dialog_response.
  auto* state = new DialogCall{std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace pictaro::shell::gtk
