// Test program: opens the real window with a dispatcher of stand-in commands, waits until the page has shown
// the answer to its first call, then looks into the page, prints what it found as one JSON line on standard
// output and closes the window the way a user would. It loads the window library as the program does; the exit
// status is the window's.
//
//   window_probe SCENARIO GRANTED_IMAGE HIDDEN_IMAGE
//
// SCENARIO "answer": `opened_file` answers "/music/Show.vornspec"; "failure": it fails with "No spec was opened."
// and `prepare_source` fails with the sentence of a folder that can't be found.
// GRANTED_IMAGE lies in a folder the probe grants; HIDDEN_IMAGE doesn't.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/shell/window_library.hpp"
#include "core/base/error.hpp"
#include "core/base/result.hpp"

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
if (scenario === 'answer') {
  await waitFor(() => frame().dataset.screen === 'given');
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
};

std::string file_url(const std::filesystem::path& path) {
  char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  std::string url = std::string("vorn-file://") + escaped;
  g_free(escaped);
  return url;
}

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

gboolean give_up(gpointer) {
  std::printf("gave up waiting for the page\n");
  std::fflush(stdout);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: window_probe answer|failure GRANTED_IMAGE HIDDEN_IMAGE\n");
    return 2;
  }
  const std::string_view scenario = argv[1];
  const std::filesystem::path granted = argv[2];
  const std::filesystem::path hidden = argv[3];

  Probe probe{file_url(granted), file_url(hidden), std::string(scenario)};
  vorn::app::AppContext app;
  app.grants.allow_folder(granted.parent_path());

  vorn::app::Dispatcher dispatcher;
  dispatcher.add(Command{"opened_file", RunsOn::MainThread, [&probe, scenario](Call&) -> BodyResult {
                           if (!probe.inspecting) {
                             probe.inspecting = true;
                             g_idle_add(inspect, &probe);
                           }
                           if (scenario == "failure") {
                             return std::unexpected(vorn::message_error("No spec was opened."));
                           }
                           return std::string("\"/music/Show.vornspec\"");
                         }});
  if (scenario == "failure") {
    dispatcher.add(Command{"prepare_source", RunsOn::MainThread,
                           [](Call&) -> BodyResult { return std::unexpected(vorn::message_error(kMissingFolder)); }});
  }
  // A task command: its messages come from a worker thread, as a scan's do.
  dispatcher.add(Command{"probe_count", RunsOn::Task, [](Call& call) -> BodyResult {
                           auto channel = VORN_TRY(vorn::app::channel_arg(call, "onEvent"));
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
