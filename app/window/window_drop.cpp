#include "app/window/window_drop.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtk/gtk.h>

#include "app/shell/schemes.hpp"
#include "core/base/text.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUriList = "text/uri-list";

// A file address's path, still percent-encoded: file:///p, file://localhost/p, or the older file:/p. A query or
// fragment is no part of the file's name (names holding ? or # come encoded).
std::optional<std::string_view> local_part(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (!equals_ignoring_ascii_case(uri.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // Another machine's file is no path here, however its name reads.
    if (!host.empty() && !equals_ignoring_ascii_case(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
  return rest;
}

// What the view's drag carries, kept from when it arrived: the view asks for the data as the pointer comes in, so
// it is here by the drop, which carries none itself.
struct DropWatch {
  std::function<void(std::vector<fs::path>)> dropped;
  GdkDragContext* context = nullptr;  // compared only, never used: the drag the list came with
  std::string uri_list;
};

struct HandOver {
  std::function<void(std::vector<fs::path>)> dropped;
  std::vector<fs::path> paths;
};

void note_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint,
               gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (gtk_selection_data_get_target(selection) != gdk_atom_intern_static_string(kUriList)) return;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  watch.context = context;
  watch.uri_list = bytes && length > 0
                       ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))
                       : std::string();
}

// Runs before the view's own drop, which goes on as ever (the page's drop handler keeps the browser from opening
// the file); the paths follow it, from the main loop.
gboolean on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (watch.context != context) return FALSE;
  auto paths = dropped_paths(watch.uri_list);
  watch.context = nullptr;
  watch.uri_list.clear();
  if (paths.empty()) return FALSE;
  auto handing = std::make_unique<HandOver>(watch.dropped, std::move(paths));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer held) -> gboolean {
        auto& hand_over = *static_cast<HandOver*>(held);
        hand_over.dropped(std::move(hand_over.paths));
        return G_SOURCE_REMOVE;
      },
      handing.release(), [](gpointer held) { std::unique_ptr<HandOver> owned(static_cast<HandOver*>(held)); });
  return FALSE;
}

}  // namespace

std::vector<fs::path> dropped_paths(std::string_view uri_list) {
  std::vector<fs::path> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto escaped = local_part(line);
    if (!escaped) continue;
    if (auto path = local_file_path(*escaped)) paths.push_back(std::move(*path));
  }
  return paths;
}

void watch_file_drops(GtkWidget* view, std::function<void(std::vector<fs::path>)> dropped) {
  auto watch = std::make_unique<DropWatch>();
  watch->dropped = std::move(dropped);
  // Connected before the view's own handlers, which run last; the watch goes with the view.
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), watch.get());
  g_signal_connect_data(
      view, "drag-data-received", G_CALLBACK(note_data), watch.release(),
      [](gpointer data, GClosure*) { std::unique_ptr<DropWatch> owned(static_cast<DropWatch*>(data)); },
      static_cast<GConnectFlags>(0));
}

}  // namespace vorn::app
