// Test program: opens the real window with a dispatcher of stand-in commands, waits until the page has shown
// the answer to its first call, then looks into the page, prints what it found as one JSON line on standard
// output and closes the window the way a user would. It loads the window library as the program does; the exit
// status is the window's.
//
//   window_probe SCENARIO GRANTED_IMAGE HIDDEN_IMAGE [DROPPED...]
//
// SCENARIO "answer": `opened_file` answers "/music/Show.vornspec"; "term": as "answer", but once the page is looked
// into the probe sends itself SIGTERM, as a log-out does, rather than closing the window; "failure": it fails with "No
// spec was opened." and `prepare_source` fails with the sentence of a folder that can't be found; "drop": `opened_file`
// fails too, and once Home shows the probe drags the DROPPED paths from a window of its own onto the page, as a file
// manager would (text/uri-list, the pointer moved through XTEST); `prepare_source` fails with "Dropped: <path>";
// "crash": as "failure", but the first page's process is ended as a crash would end it while a job it started goes on
// sending on the channel the next page listens on, and the page looked into is the one the window loads again.
// GRANTED_IMAGE lies in a folder the probe grants; HIDDEN_IMAGE doesn't.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/shell/window_library.hpp"
#include "core/base/error.hpp"
#include "core/base/result.hpp"

// Last: Xlib defines words such as None as macros.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using vorn::app::BodyResult;
using vorn::app::Call;
using vorn::app::Command;
using vorn::app::RunsOn;

constexpr int kMessages = 200;
constexpr guint kGiveUpSeconds = 120;  // a safety net only: a healthy run takes a few seconds
constexpr const char* kMissingFolder =
    "That folder or file can't be found. It may have been moved or the drive disconnected.";

// Runs in the page once it has asked `opened_file`; the arguments `granted` and `hidden` are vorn-file addresses
// and `scenario` the probe's own. It waits for what the page does with the answer: "answer" opens the Check a
// spec screen; "failure" is silent, so the page stays Home, where the probe opens a folder through Home's own
// path dialog and waits for the failed call's sentence in the error banner.
constexpr const char* kInspection = R"JS(
const waitFor = (test) => new Promise((resolve) => {
  if (test()) { resolve(); return; }
  const watcher = new MutationObserver(() => {
    if (test()) { watcher.disconnect(); resolve(); }
  });
  watcher.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
});
const frame = () => document.querySelector('.frame');
const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
await waitFor(() => frame() !== null);
// The first-run welcome, skipped as a user would.
if (button('Skip')) button('Skip').click();
if (scenario === 'answer' || scenario === 'term') {
  await waitFor(() => frame().dataset.screen === 'given');
} else if (scenario === 'drop') {
  await waitFor(() => document.querySelector('h1')?.textContent === 'What are you working on?');
  await window.webkit.messageHandlers.vorn.postMessage({ cmd: 'probe_drop', args: {} });
  await waitFor(() => document.querySelector('[data-banner="error"]') !== null);
} else {
  await waitFor(() => document.querySelector('h1')?.textContent === 'What are you working on?' && button('Open folder'));
  button('Open folder').click();
  await waitFor(() => document.querySelector('.path-dialog input') !== null);
  const field = document.querySelector('.path-dialog input');
  field.value = '/music/Song';
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await waitFor(() => button('Open') && !button('Open').disabled);
  button('Open').click();
  await waitFor(() => document.querySelector('[data-banner="error"]') !== null);
}
const found = {
  title: document.title,
  screen: frame().dataset.screen,
  heading: document.querySelector('h1')?.textContent ?? null,
  error: document.querySelector('[data-banner="error"] .banner-text')?.textContent ?? null,
};

try { new Function('return 1')(); found.evalAllowed = true; } catch (e) { found.evalAllowed = false; }

const received = [];
const previous = window.__vornChannel;
const all = new Promise((resolve) => {
  window.__vornChannel = (channel, message) => {
    if (channel !== 77) { if (previous) previous(channel, message); return; }
    received.push(message.n);
    if (received.length === COUNT) resolve();
  };
});
const handler = window.webkit.messageHandlers.vorn;
found.countReply = await handler.postMessage({ cmd: 'probe_count', args: { onEvent: '__CHANNEL__:77' } });
await all;
window.__vornChannel = previous;
found.messages = received.length;
found.inOrder = received.every((n, i) => n === i);
found.unknown = await handler.postMessage({ cmd: 'no_such_command', args: {} });
found.notACall = await handler.postMessage('opened_file');

const load = (src) => new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve('loaded');
  image.onerror = () => resolve('refused');
  image.src = src;
});
found.granted = await load(granted);
found.hidden = await load(hidden);
// Closing the window must let the page ask first: its leave handler tells the probe it ran.
window.addEventListener('beforeunload', () => { handler.postMessage({ cmd: 'probe_leaving', args: {} }); });
return found;
)JS";

struct Probe {
  std::string granted_url;
  std::string hidden_url;
  std::string scenario;
  bool inspecting = false;
  bool page_ended = false;  // "crash": the first page's process was ended
  // "crash": the channels of a call the first page made, as a job it started would go on sending through them.
  std::shared_ptr<vorn::app::ChannelOut> first_page_channels;
};

std::string escaped_url(std::string_view scheme, const std::filesystem::path& path) {
  char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  std::string url = std::string(scheme) + "://" + escaped;
  g_free(escaped);
  return url;
}

std::string file_url(const std::filesystem::path& path) { return escaped_url("vorn-file", path); }

// ---------------------------------------------------------------------------------------------------------------
// The drop: a small window of the probe's own right of the app's, a press there, a drag of the paths' addresses
// from it and a release over the page, each step 50 ms apart.

constexpr int kSourceX = 1420;
constexpr int kSourceY = 60;
constexpr int kSourceSize = 120;
constexpr int kDropX = 600;
constexpr int kDropY = 400;

struct Drop {
  std::string uri_list;
  GtkWidget* source = nullptr;  // the invisible widget the drag starts from
  int step = 0;
};

Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void move_pointer(int x, int y) {
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  XFlush(x_display());
}

void press(bool down) {
  XTestFakeButtonEvent(x_display(), 1, down ? True : False, CurrentTime);
  XFlush(x_display());
}

void give_uri_list(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  const auto& drop = *static_cast<const Drop*>(data);
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(drop.uri_list.data()),
                         static_cast<gint>(drop.uri_list.size()));
}

gboolean drop_step(gpointer data) {
  auto& drop = *static_cast<Drop*>(data);
  constexpr int kMoves = 12;
  const int from_x = kSourceX + kSourceSize / 2;
  const int from_y = kSourceY + kSourceSize / 2;
  const int step = drop.step++;
  if (step == 0) {
    move_pointer(from_x, from_y);
  } else if (step == 1) {
    press(true);
  } else if (step == 2) {
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, 0);
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(drop.source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (!context) std::printf("drop: the drag didn't start\n");
  } else if (step < 3 + kMoves) {
    const int at = step - 2;
    move_pointer(from_x + (kDropX - from_x) * at / kMoves, from_y + (kDropY - from_y) * at / kMoves + at % 2);
  } else {
    press(false);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void start_drop(Drop& drop) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Files");
  gtk_window_set_default_size(GTK_WINDOW(window), kSourceSize, kSourceSize);
  gtk_window_move(GTK_WINDOW(window), kSourceX, kSourceY);
  gtk_widget_show_all(window);
  drop.source = gtk_invisible_new();
  gtk_widget_realize(drop.source);
  g_signal_connect(drop.source, "drag-data-get", G_CALLBACK(give_uri_list), &drop);
  // The window needs a moment to be mapped where it was put before the hand moves.
  g_timeout_add(
      500,
      [](gpointer data) -> gboolean {
        g_timeout_add(50, drop_step, data);
        return G_SOURCE_REMOVE;
      },
      &drop);
}

bool g_end_by_signal = false;

GtkWindow* app_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)))) found = window;
  }
  g_list_free(toplevels);
  return found;
}

// The window asks the page before it closes only while the page's process answers; on a loaded machine the view
// may count it as not answering for a moment after the inspection, so the probe closes once it does.
gboolean close_when_responsive(gpointer) {
  GtkWindow* window = app_window();
  if (!window) return G_SOURCE_REMOVE;
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  if (!webkit_web_view_get_is_web_process_responsive(view)) return G_SOURCE_CONTINUE;
  gtk_window_close(window);
  return G_SOURCE_REMOVE;
}

void on_inspected(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    char* json = jsc_value_to_json(value, 0);
    std::printf("page: %s\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  } else {
    std::printf("inspection failed: %s\n", error ? error->message : "unknown");
    g_clear_error(&error);
  }
  GtkWindow* window = app_window();
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window, &width, &height);
  std::printf("window: %s %dx%d\n", gtk_window_get_title(window), width, height);
  std::fflush(stdout);
  // "term": the session ends under the window, as a log-out or a `kill` ends it.
  if (g_end_by_signal) {
    ::kill(::getpid(), SIGTERM);
    return;
  }
  g_timeout_add(50, close_when_responsive, nullptr);
}

gboolean inspect(gpointer data) {
  const auto* probe = static_cast<const Probe*>(data);
  GtkWindow* window = app_window();
  if (!window) {
    std::printf("no window\n");
    std::exit(4);
  }
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  std::string body = kInspection;
  body.replace(body.find("COUNT"), 5, std::to_string(kMessages));
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "granted", g_variant_new_string(probe->granted_url.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "hidden", g_variant_new_string(probe->hidden_url.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "scenario", g_variant_new_string(probe->scenario.c_str()));
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, on_inspected, nullptr);
  return G_SOURCE_REMOVE;
}

// "crash": the page's process ends as a crash would end it.
gboolean end_page_process(gpointer) {
  if (GtkWindow* window = app_window()) {
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))));
  }
  return G_SOURCE_REMOVE;
}

gboolean give_up(gpointer) {
  std::printf("gave up waiting for the page\n");
  std::fflush(stdout);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: window_probe answer|term|failure|crash|drop GRANTED_IMAGE HIDDEN_IMAGE [DROPPED...]\n");
    return 2;
  }
  const std::string_view scenario = argv[1];
  const std::filesystem::path granted = argv[2];
  const std::filesystem::path hidden = argv[3];

  Probe probe{file_url(granted), file_url(hidden), std::string(scenario)};
  g_end_by_signal = scenario == "term";
  Drop drop;
  for (int i = 4; i < argc; ++i) drop.uri_list += escaped_url("file", argv[i]) + "\r\n";
  vorn::app::AppContext app;
  app.grants.allow_folder(granted.parent_path());

  vorn::app::Dispatcher dispatcher;
  dispatcher.add(Command{"opened_file", RunsOn::MainThread, [&probe, scenario](Call& call) -> BodyResult {
                           if (scenario == "crash" && !probe.page_ended) {
                             probe.page_ended = true;
                             probe.first_page_channels = call.channels;
                             g_idle_add(end_page_process, nullptr);
                             return std::unexpected(vorn::message_error("No spec was opened."));
                           }
                           if (!probe.inspecting) {
                             probe.inspecting = true;
                             g_idle_add(inspect, &probe);
                           }
                           if (scenario != "answer" && scenario != "term") {
                             return std::unexpected(vorn::message_error("No spec was opened."));
                           }
                           return std::string("\"/music/Show.vornspec\"");
                         }});
  if (scenario == "failure" || scenario == "crash") {
    dispatcher.add(Command{"prepare_source", RunsOn::MainThread,
                           [](Call&) -> BodyResult { return std::unexpected(vorn::message_error(kMissingFolder)); }});
  }
  if (scenario == "drop") {
    dispatcher.add(Command{"probe_drop", RunsOn::MainThread, [&drop](Call&) -> BodyResult {
                             start_drop(drop);
                             return std::string("null");
                           }});
    dispatcher.add(Command{"prepare_source",
                           RunsOn::MainThread,
                           [](Call& call) -> BodyResult {
                             auto path = VORN_TRY(vorn::app::arg<std::string>(call, "path"));
                             return std::unexpected(vorn::message_error("Dropped: " + path));
                           },
                           {"path"}});
  }
  // A task command: its messages come from a worker thread, as a scan's do.
  dispatcher.add(Command{"probe_count", RunsOn::Task, [&probe](Call& call) -> BodyResult {
                           auto channel = VORN_TRY(vorn::app::channel_arg(call, "onEvent"));
                           // The first page's job speaks first, on the channel number the page listens on now.
                           if (probe.first_page_channels) probe.first_page_channels->send(77, "{\"n\":-1}");
                           for (int n = 0; n < kMessages; ++n) {
                             channel.send_json("{\"n\":" + std::to_string(n) + "}");
                           }
                           return std::to_string(kMessages);
                         }});

  dispatcher.add(Command{"probe_leaving", RunsOn::MainThread, [](Call&) -> BodyResult {
                           std::printf("leaving: asked\n");
                           std::fflush(stdout);
                           return std::string("null");
                         }});

  g_timeout_add_seconds(kGiveUpSeconds, give_up, nullptr);
  return vorn::app::open_window(VORN_WINDOW_LIBRARY, app, dispatcher, argc, argv);
}
