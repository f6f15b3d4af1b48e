#include "app/window/window_drag.hpp"

#include <memory>
#include <utility>

#include <gtk/gtk.h>

#include "app/platform/opener.hpp"

namespace vorn::app {

namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr guint kUriListTarget = 0;

// One drag under way: the invisible widget GTK drags from, what it hands over, and who hears the end. GTK asks for
// the data only when something takes the drop, so the list lives as long as the drag.
struct Drag {
  GtkWidget* source = nullptr;
  std::string uri_list;
  std::function<void(bool)> ended;
  bool failed = false;
};

void give_data(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  const auto& drag = *static_cast<const Drag*>(data);
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(drag.uri_list.data()),
                         static_cast<gint>(drag.uri_list.size()));
}

gboolean note_failure(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer data) {
  static_cast<Drag*>(data)->failed = true;
  return FALSE;  // no animation back to the window
}

// The end of every drag, dropped or not: after a failure GTK sends "drag-failed" first.
void finish(GtkWidget*, GdkDragContext*, gpointer data) {
  std::unique_ptr<Drag> drag(static_cast<Drag*>(data));
  // The widget lives on until the idle call below; nothing may reach this drag's data after it is freed.
  g_signal_handlers_disconnect_by_data(drag->source, drag.get());
  if (drag->ended) drag->ended(!drag->failed);
  // Destroyed from an idle call: GTK is still inside the widget's signal.
  g_idle_add(
      [](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
      },
      drag->source);
}

struct TargetListFree {
  void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};

}  // namespace

std::string drag_uri_list(const std::vector<std::filesystem::path>& files) {
  std::string list;
  for (const auto& file : files) list += file_uri(file) + "\r\n";
  return list;
}

Result<void> start_window_drag(std::vector<std::filesystem::path> files, std::function<void(bool dropped)> ended) {
  auto drag = std::make_unique<Drag>();
  drag->uri_list = drag_uri_list(files);
  drag->ended = std::move(ended);
  drag->source = gtk_invisible_new();
  gtk_widget_realize(drag->source);
  g_signal_connect(drag->source, "drag-data-get", G_CALLBACK(give_data), drag.get());
  g_signal_connect(drag->source, "drag-failed", G_CALLBACK(note_failure), drag.get());
  g_signal_connect(drag->source, "drag-end", G_CALLBACK(finish), drag.get());

  std::unique_ptr<GtkTargetList, TargetListFree> targets(gtk_target_list_new(nullptr, 0));
  gtk_target_list_add(targets.get(), gdk_atom_intern_static_string(kUriList), 0, kUriListTarget);
  GdkEvent* event = gtk_get_current_event();  // the pointer event the page is handling, when GTK still has it
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(drag->source, targets.get(), GDK_ACTION_COPY, 1, event, -1, -1);
  if (event) gdk_event_free(event);
  if (!context) {
    gtk_widget_destroy(drag->source);
    return std::unexpected(message_error("the window couldn't take hold of the pointer"));
  }
  gtk_drag_set_icon_default(context);
  static_cast<void>(drag.release());  // `finish` owns it from here
  return {};
}

}  // namespace vorn::app
