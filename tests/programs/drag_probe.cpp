// Test program: drags files out with the window's native drag, as a user's hand would, under a virtual display.
// Two windows side by side: on the left the "Vorn" side the pointer presses in, on the right a stand-in DAW that
// takes text/uri-list drops. The probe presses the button over the left window, starts the drag, moves the
// pointer (through the XTEST extension, so the X server sees real pointer moves) and releases it over the right
// window ("drop") or back over the left one ("cancel"). It prints one JSON line with what the DAW received and
// what the drag reported, then exits.
//
//   drag_probe drop|cancel FILE...

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window/window_drag.hpp"
#include "core/base/error.hpp"

namespace {

constexpr int kWindowSize = 300;
constexpr int kLeftX = 50;
constexpr int kRightX = 600;
constexpr int kTop = 100;
constexpr guint kGiveUpSeconds = 30;

struct Probe {
  bool drop = true;
  std::vector<std::filesystem::path> files;
  std::string received;  // what the stand-in DAW was handed
  nlohmann::json report = nlohmann::json::object();
  int step = 0;
  bool ended = false;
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

void finish(Probe& probe) {
  probe.report["received"] = probe.received;
  std::printf("drag: %s\n", probe.report.dump().c_str());
  std::fflush(stdout);
  gtk_main_quit();
}

void on_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                 gpointer user) {
  auto& probe = *static_cast<Probe*>(user);
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  if (bytes && length > 0)
    probe.received.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  gtk_drag_finish(context, TRUE, FALSE, time);
  static_cast<void>(widget);
}

// One step of the hand's movement every 50 ms: press, start, move across, release, then wait for the end.
gboolean act(gpointer user) {
  auto& probe = *static_cast<Probe*>(user);
  const int y = kTop + kWindowSize / 2;
  const int from = kLeftX + kWindowSize / 2;
  const int to = probe.drop ? kRightX + kWindowSize / 2 : from + 20;
  constexpr int kMoves = 12;
  const int step = probe.step++;
  if (step == 0) {
    move_pointer(from, y);
  } else if (step == 1) {
    press(true);
  } else if (step == 2) {
    auto started = vorn::app::start_window_drag(probe.files, [&probe](bool dropped) {
      probe.report["dropped"] = dropped;
      probe.ended = true;
    });
    probe.report["started"] = started.has_value();
    if (!started) {
      probe.report["error"] = vorn::core_error_message(started.error());
      press(false);
      finish(probe);
      return G_SOURCE_REMOVE;
    }
  } else if (step < 3 + kMoves) {
    const int at = step - 2;
    move_pointer(from + (to - from) * at / kMoves, y + (at % 2));
  } else if (step == 3 + kMoves) {
    press(false);
  } else if (probe.ended) {
    finish(probe);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean give_up(gpointer user) {
  auto& probe = *static_cast<Probe*>(user);
  probe.report["gaveUp"] = true;
  finish(probe);
  return G_SOURCE_REMOVE;
}

GtkWidget* window_at(const char* title, int x) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowSize, kWindowSize);
  gtk_window_move(GTK_WINDOW(window), x, kTop);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: drag_probe drop|cancel FILE...\n");
    return 2;
  }
  Probe probe;
  probe.drop = std::string(argv[1]) == "drop";
  for (int i = 2; i < argc; ++i) probe.files.emplace_back(argv[i]);
  gtk_init(&argc, &argv);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(x_display(), &event, &error, &major, &minor)) {
    std::fprintf(stderr, "the display has no XTEST extension\n");
    return 3;
  }

  GtkWidget* vorn = window_at("Vorn", kLeftX);
  GtkWidget* daw = window_at("DAW", kRightX);
  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(daw, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(daw, "drag-data-received", G_CALLBACK(on_received), &probe);
  gtk_widget_show_all(vorn);
  gtk_widget_show_all(daw);

  // The windows need a moment to be mapped where they were put before the hand moves.
  g_timeout_add(
      500,
      [](gpointer user) -> gboolean {
        g_timeout_add(50, act, user);
        return G_SOURCE_REMOVE;
      },
      &probe);
  g_timeout_add_seconds(kGiveUpSeconds, give_up, &probe);
  gtk_main();
  return 0;
}
