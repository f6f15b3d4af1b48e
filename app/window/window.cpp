#include "app/window/window.hpp"

#include <fcntl.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "app/shell/page_table.hpp"
#include "app/shell/schemes.hpp"
#include "app/window/window_clipboard.hpp"
#include "app/window/window_drag.hpp"
#include "app/window/window_drop.hpp"
#include "core/base/text.hpp"

namespace vorn::app {

namespace {

constexpr const char* kTitle = "Vorn Audio";
constexpr int kWidth = 1360;
constexpr int kHeight = 860;
constexpr int kMinWidth = 1100;
constexpr int kMinHeight = 700;
constexpr const char* kBridgeName = "vorn";
constexpr const char* kProgramFolder = "audio.vorn.desktop";  // the per-user folders' name
constexpr int kOk = 200;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMostPageReloads = 3;  // times in a row the page is loaded again after its process ended
constexpr const char* kPageLostHtml =
    "<!doctype html><meta charset=utf-8><title>Vorn Audio</title><body style=\"font:16px sans-serif;margin:3em\">"
    "<h1>Vorn's page stopped several times in a row</h1><p>Close this window and start Vorn again.</p>";
constexpr int kUnsatisfiable = 416;

// Owners of the C handles this file keeps.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref>;

struct GFreeText {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeText>;

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    if (reply) webkit_script_message_reply_unref(reply);
  }
};
using OwnedReply = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

struct HeadersUnref {
  void operator()(SoupMessageHeaders* headers) const {
    if (headers) soup_message_headers_unref(headers);
  }
};
using OwnedHeaders = std::unique_ptr<SoupMessageHeaders, HeadersUnref>;

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using OwnedBytes = std::unique_ptr<GBytes, BytesUnref>;

// ---------------------------------------------------------------------------------------------------------------
// A read-only stream over part of another: the local-file scheme answers a byte range with it, and WebKit reads
// a response's stream to its end, so the end has to be the range's.

struct VornRangeStream {
  GInputStream parent_instance;
  GInputStream* source;
  guint64 remaining;
};

struct VornRangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(VornRangeStream, vorn_range_stream, G_TYPE_INPUT_STREAM)

VornRangeStream* as_range_stream(gpointer object) { return reinterpret_cast<VornRangeStream*>(object); }

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = as_range_stream(stream);
  if (self->remaining == 0) return 0;
  if (count > self->remaining) count = static_cast<gsize>(self->remaining);
  const gssize read = g_input_stream_read(self->source, buffer, count, cancellable, error);
  if (read > 0) self->remaining -= static_cast<guint64>(read);
  return read;
}

gboolean range_stream_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  return g_input_stream_close(as_range_stream(stream)->source, cancellable, error);
}

void range_stream_finalize(GObject* object) {
  g_clear_object(&as_range_stream(object)->source);
  G_OBJECT_CLASS(vorn_range_stream_parent_class)->finalize(object);
}

void vorn_range_stream_class_init(VornRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void vorn_range_stream_init(VornRangeStream* self) {
  self->source = nullptr;
  self->remaining = 0;
}

// `length` bytes of `source` from where it stands now.
Owned<GInputStream> range_stream(Owned<GInputStream> source, std::uint64_t length) {
  auto* stream = as_range_stream(g_object_new(vorn_range_stream_get_type(), nullptr));
  stream->source = source.release();
  stream->remaining = length;
  return Owned<GInputStream>(G_INPUT_STREAM(stream));
}

// ---------------------------------------------------------------------------------------------------------------
// Work handed to the GTK main loop from any thread and run there in the order it was handed over. Answers and
// progress messages share one queue, so a call's messages reach the page before its answer.

class MainLoopQueue : public std::enable_shared_from_this<MainLoopQueue> {
 public:
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(work));
    if (scheduled_) return;
    scheduled_ = true;
    auto keep = std::make_unique<std::shared_ptr<MainLoopQueue>>(shared_from_this());
    // Below the redraw priority, so that a flood of progress messages can't freeze the window.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &MainLoopQueue::run_pending, keep.release(), &MainLoopQueue::release);
  }

 private:
  static gboolean run_pending(gpointer data) {
    MainLoopQueue& self = **static_cast<std::shared_ptr<MainLoopQueue>*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self.mutex_);
      batch.swap(self.pending_);
      self.scheduled_ = false;
    }
    for (auto& work : batch) work();
    return G_SOURCE_REMOVE;
  }

  static void release(gpointer data) {
    std::unique_ptr<std::shared_ptr<MainLoopQueue>> keep(static_cast<std::shared_ptr<MainLoopQueue>*>(data));
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  bool scheduled_ = false;
};

// The web view while the window lives. Touched on the main thread only; deliveries after the window has closed
// find it empty and are dropped.
struct ViewSlot {
  WebKitWebView* view = nullptr;
  // Counts the pages the view has shown. A page loaded again (after its process died) numbers its channels from
  // the start, so messages of a job the page before it started must not reach it.
  std::uint64_t page = 0;
  // When the page's process last ended, and how many times in a row it ended soon after the one before.
  std::optional<std::chrono::steady_clock::time_point> page_lost;
  int losses_in_a_row = 0;
};

class WindowChannels : public ChannelOut {
 public:
  // The channels of calls made by the page the view shows now.
  WindowChannels(std::shared_ptr<MainLoopQueue> queue, std::shared_ptr<ViewSlot> slot)
      : queue_(std::move(queue)), slot_(std::move(slot)), page_(slot_->page) {}

  void send(std::uint32_t channel, std::string json) override {
    queue_->post([slot = slot_, page = page_, channel, json = std::move(json)] {
      if (!slot->view || slot->page != page) return;
      // A JSON text is a JavaScript expression, so the message goes in as it is.
      const std::string script =
          "window.__vornChannel && window.__vornChannel(" + std::to_string(channel) + ", " + json + ");";
      webkit_web_view_evaluate_javascript(slot->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
  }

 private:
  std::shared_ptr<MainLoopQueue> queue_;
  std::shared_ptr<ViewSlot> slot_;
  std::uint64_t page_;
};

// The page's promise for one call. Settled, and let go, on the main thread only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

  void settle(const Answer& answer) const {
    const std::string envelope =
        answer.ok ? "{\"ok\":true,\"value\":" + answer.json + "}" : "{\"ok\":false,\"error\":" + answer.json + "}";
    Owned<JSCValue> value(jsc_value_new_from_json(context_.get(), envelope.c_str()));
    if (!value) {
      webkit_script_message_reply_return_error_message(reply_.get(), "Something went wrong. Please try again.");
      return;
    }
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  OwnedReply reply_;
  Owned<JSCContext> context_;
};

struct Shell {
  AppContext& app;
  const Dispatcher& dispatcher;
  std::shared_ptr<MainLoopQueue> queue = std::make_shared<MainLoopQueue>();
  std::shared_ptr<ViewSlot> slot = std::make_shared<ViewSlot>();
};

// ---------------------------------------------------------------------------------------------------------------
// Responses of the two schemes.

void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string_view body,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  const OwnedBytes bytes(g_bytes_new(body.data(), body.size()));
  Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  Owned<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
  if (!headers.empty()) {
    auto* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(fields, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), fields);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_text(WebKitURISchemeRequest* request, int status, std::string_view text) {
  respond(request, status, "text/plain; charset=utf-8", text);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !is_own_page(uri)) return respond_text(request, kNotFound, "Not found");
  auto file = page_file(path && *path ? path : "/");
  if (!file) return respond_text(request, kNotFound, "Not found");
  respond(request, kOk, file->content_type, file->body,
          {{"Content-Security-Policy", std::string(content_security_policy())}});
}

std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string(value);
}

void serve_local_file(WebKitURISchemeRequest* request, gpointer data) {
  const Shell& shell = *static_cast<const Shell*>(data);
  const char* escaped = webkit_uri_scheme_request_get_path(request);
  const auto range_header = request_header(request, "Range");
  auto reply =
      open_local_file(escaped ? escaped : "",
                      range_header ? std::optional<std::string_view>(*range_header) : std::nullopt, shell.app.grants);
  if (reply.status == kForbidden) return respond_text(request, kForbidden, "Not allowed");
  if (reply.status == kNotFound) return respond_text(request, kNotFound, "Not found");
  if (reply.status == kUnsatisfiable) {
    return respond(request, kUnsatisfiable, "text/plain; charset=utf-8", "", reply.headers);
  }

  // The stream reads through its own descriptor, which shares the opened file's position (and, like it, isn't
  // handed to programs the window starts).
  const int fd = ::fcntl(reply.file->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return respond_text(request, kNotFound, "Not found");
  auto body = range_stream(Owned<GInputStream>(g_unix_input_stream_new(fd, TRUE)), reply.length);
  Owned<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(body.get(), static_cast<gint64>(reply.length)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(reply.content_type).c_str());
  auto* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) soup_message_headers_append(fields, name.c_str(), value.c_str());
  soup_message_headers_append(fields, "Content-Length", std::to_string(reply.length).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), fields);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---------------------------------------------------------------------------------------------------------------
// The command bridge.

struct PageCall {
  std::string name;
  nlohmann::json args;
};

constexpr std::string_view kNotACall = "The page sent something that isn't a command call.";

// {cmd: text, args: object (or nothing)} as the page's bridge posts it.
std::optional<PageCall> read_call(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  Owned<JSCValue> cmd(jsc_value_object_get_property(message, "cmd"));
  if (!cmd || !jsc_value_is_string(cmd.get())) return std::nullopt;
  GText name(jsc_value_to_string(cmd.get()));
  if (!name) return std::nullopt;
  PageCall call{name.get(), nlohmann::json::object()};
  Owned<JSCValue> args(jsc_value_object_get_property(message, "args"));
  if (args && !jsc_value_is_undefined(args.get()) && !jsc_value_is_null(args.get())) {
    GText text(jsc_value_to_json(args.get(), 0));
    if (!text) return std::nullopt;
    auto parsed = json::parse_tree(text.get());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    call.args = std::move(*parsed);
  }
  return call;
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  // The handler is only visible to pages in this view, and navigation never leaves the app's origin; this check
  // keeps it so if either of those ever changes.
  const char* page = shell.slot->view ? webkit_web_view_get_uri(shell.slot->view) : nullptr;
  if (!page || !is_own_page(page)) {
    pending->settle(failure_answer("Commands are only taken from Vorn Audio's own page."));
    return TRUE;
  }
  auto request = read_call(message);
  if (!request) {
    pending->settle(failure_answer(kNotACall));
    return TRUE;
  }
  Call call;
  call.name = std::move(request->name);
  call.args = std::move(request->args);
  call.channels = std::make_shared<WindowChannels>(shell.queue, shell.slot);
  call.app = &shell.app;
  // Moved into the queued work, so that the reply is let go on the main thread whichever thread answers.
  call.resolve = Resolver([queue = shell.queue, pending = std::move(pending)](Answer answer) mutable {
    queue->post([pending = std::move(pending), answer = std::move(answer)] { pending->settle(answer); });
  });
  shell.dispatcher.handle(std::move(call));
  return TRUE;
}

// Only the app's own page may be shown, in any frame; links elsewhere open nothing here, and no page may open a
// second window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && is_own_page(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

// Closing the window asks the page first, as leaving it in a browser does: the page asks before unwritten edits
// go, and the view's "close" then ends the window. A page that no longer answers can't ask, so it is closed at once.
gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  if (!webkit_web_view_get_is_web_process_responsive(view)) return FALSE;
  webkit_web_view_try_close(view);
  return TRUE;
}

// Dropped files reach the page as a pick does: the page opens them through the same commands, which grant what
// they open. A name that isn't UTF-8 can't be named back by the page, so it stays out.
void hand_drop_to_page(const ViewSlot& slot, const std::vector<std::filesystem::path>& paths) {
  if (!slot.view) return;
  auto texts = nlohmann::json::array();
  for (const auto& path : paths) {
    if (utf8_lossy(path.native()) == path.native()) texts.push_back(path.native());
  }
  if (texts.empty()) return;
  const std::string script = "window.__vornDrop && window.__vornDrop(" + texts.dump() + ");";
  webkit_web_view_evaluate_javascript(slot.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<ViewSlot*>(data)->page;
}

// The page's process gone (a crash, or the system taking its memory) would leave the last picture of the page on
// screen, answering nothing. The page is loaded again: the jobs it had started go on, and what they make is kept
// where they keep it, but their progress can't be shown to a page that didn't start them.
// A page that ends each time it loads is not loaded for ever: after a few ends in a row, each within a minute of the
// one before, the window is left as it is.
void on_page_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& slot = *static_cast<ViewSlot*>(data);
  const auto now = std::chrono::steady_clock::now();
  const bool soon = slot.page_lost && now - *slot.page_lost < std::chrono::minutes(1);
  slot.losses_in_a_row = soon ? slot.losses_in_a_row + 1 : 1;
  slot.page_lost = now;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory" : "its process ended";
  if (slot.losses_in_a_row > kMostPageReloads) {
    std::fprintf(stderr, "The window's page stopped (%s) again; it is not loaded again.\n", why);
    webkit_web_view_load_alternate_html(view, kPageLostHtml, std::string(kPageAddress).c_str(), nullptr);
    return;
  }
  std::fprintf(stderr, "The window's page stopped (%s); it is shown again.\n", why);
  webkit_web_view_reload(view);
}

// The view's own menu offers Back, Forward, Stop and Reload, which would leave a running job without a page to show
// it; the page is one screen, so they go. What the menu offers for text (cut, copy, paste) stays.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr;) {
    GList* next = item->next;
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: webkit_context_menu_remove(menu, entry); break;
      default: break;
    }
    item = next;
  }
  // A menu left with nothing in it is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  static_cast<Shell*>(data)->slot->view = nullptr;
  gtk_main_quit();
}

// Closes the window without asking the page, which ends the main loop as closing it does; nothing once it is gone.
void close_window_of(const ViewSlot& slot) {
  if (slot.view != nullptr) gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(slot.view)));
}

// The session ending (log-out, shut-down) or a `kill` ends the program as closing its window does: so that the exit
// clean-up runs and the next start doesn't take a normal end for a crash.
gboolean on_end_signal(gpointer data) {
  close_window_of(*static_cast<Shell*>(data)->slot);
  return G_SOURCE_CONTINUE;
}

// Local storage (the page's settings) and caches live in the program's own per-user folders.
Owned<WebKitWebContext> make_web_context(Shell& shell) {
  const auto data = std::filesystem::path(g_get_user_data_dir()) / kProgramFolder / "webview";
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / kProgramFolder / "webview";
  Owned<WebKitWebsiteDataManager> storage(WEBKIT_WEBSITE_DATA_MANAGER(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr)));
  Owned<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(storage.get()));
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  auto* security = webkit_web_context_get_security_manager(context.get());
  // Secure, so that the page is a secure context and its local files aren't blocked as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kFileScheme).c_str());
  webkit_web_context_register_uri_scheme(context.get(), std::string(kPageScheme).c_str(), serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context.get(), std::string(kFileScheme).c_str(), serve_local_file, &shell,
                                         nullptr);
  return context;
}

}  // namespace

int run_window(AppContext& app, const Dispatcher& dispatcher, int argc, char** argv) {
  g_set_application_name(kTitle);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("Vorn failed to start: no display to open the window on\n", stderr);
    return 1;
  }
  // The toolkit has set the user's locale for its own dialogs; numbers the program reads and writes (tempos in names,
  // figures in session files and reports) always take a point, as they do in serve and invoke modes.
  std::setlocale(LC_NUMERIC, "C");
  Shell shell{app, dispatcher};
  auto context = make_web_context(shell);
  app.copy_file_to_clipboard = put_file_on_clipboard;
  app.start_file_drag = start_window_drag;

  Owned<WebKitUserContentManager> content(webkit_user_content_manager_new());
  g_signal_connect(content.get(), (std::string("script-message-with-reply-received::") + kBridgeName).c_str(),
                   G_CALLBACK(on_call), &shell);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kBridgeName, nullptr)) {
    std::fputs("Vorn failed to start: the command bridge could not be set up\n", stderr);
    return 1;
  }

  Owned<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GdkGeometry geometry{};
  geometry.min_width = kMinWidth;
  geometry.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                            content.get(), "settings", settings.get(), nullptr));
  shell.slot->view = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), shell.slot.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_process_gone), shell.slot.get());
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  watch_file_drops(GTK_WIDGET(view),
                   [slot = shell.slot](std::vector<std::filesystem::path> paths) { hand_drop_to_page(*slot, paths); });
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_window_delete), view);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &shell);

  // A version installed in place: the window closes as at a log-out and the program starts again as the new one.
  app.end_for_new_version.set([&app, slot = shell.slot] {
    app.start_again.store(true);
    g_idle_add(
        [](gpointer data) -> gboolean {
          const std::unique_ptr<std::shared_ptr<ViewSlot>> held(static_cast<std::shared_ptr<ViewSlot>*>(data));
          close_window_of(**held);
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<ViewSlot>(slot));
  });
  std::vector<guint> end_signals;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    end_signals.push_back(g_unix_signal_add(signal, on_end_signal, &shell));

  webkit_web_view_load_uri(view, std::string(kPageAddress).c_str());
  gtk_widget_show_all(window);
  gtk_main();
  for (const guint source : end_signals) g_source_remove(source);
  app.end_for_new_version.set(nullptr);
  app.copy_file_to_clipboard = nullptr;  // no clipboard to own once the main loop has ended
  app.start_file_drag = nullptr;
  return 0;
}

}  // namespace vorn::app
