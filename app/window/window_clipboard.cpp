/*
 * Puts one file on the GTK clipboard in several forms at once and hands over whichever form the
 * pasting program asks for. The forms are built up front into a heap copy that travels through GTK
 * as the callbacks' user pointer. Pastes read that copy, and replacing or clearing the clipboard
 * contents deletes it.
 */
#include "app/window/window_clipboard.hpp"

#include <memory>

#include <gtk/gtk.h>

#include "app/platform/opener.hpp"
#include "core/base/text.hpp"

namespace vorn::app {

namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kGnomeCopied = "x-special/gnome-copied-files";

// These numbers are registered with the targets and come back as `target` in `give_data`. Several
// text targets share TextTarget.
enum Target : guint { UriListTarget, GnomeCopiedTarget, TextTarget };

// GTK asks for the data only when another program pastes, so the clipboard keeps its own copy until it is cleared.
void give_data(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer owned) {
  const auto& file = *static_cast<const ClipboardFile*>(owned);
  const auto give_bytes = [&](const std::string& bytes) {
    // The 8 is bits per unit. The length is passed separately, so no terminating zero is sent.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
  };
  switch (target) {
    case UriListTarget: give_bytes(file.uri_list); break;
    case GnomeCopiedTarget: give_bytes(file.gnome_copied); break;
    // GTK converts the UTF-8 text to whichever text encoding was requested.
    default: gtk_selection_data_set_text(selection, file.text.c_str(), static_cast<gint>(file.text.size())); break;
  }
}

void drop_data(GtkClipboard*, gpointer owned) { delete static_cast<ClipboardFile*>(owned); }

struct TargetListFree {
  void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};

}  // namespace

ClipboardFile clipboard_file(const std::filesystem::path& file) {
  const std::string uri = file_uri(file);
  return ClipboardFile{uri + "\r\n", "copy\n" + uri, path_text(file)};
}

Result<void> put_file_on_clipboard(const std::filesystem::path& file) {
  std::unique_ptr<GtkTargetList, TargetListFree> targets(gtk_target_list_new(nullptr, 0));
  gtk_target_list_add(targets.get(), gdk_atom_intern_static_string(kUriList), 0, UriListTarget);
  gtk_target_list_add(targets.get(), gdk_atom_intern_static_string(kGnomeCopied), 0, GnomeCopiedTarget);
  gtk_target_list_add_text_targets(targets.get(), TextTarget);
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(targets.get(), &count);

  auto owned = std::make_unique<ClipboardFile>(clipboard_file(file));
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const bool taken =
      gtk_clipboard_set_with_data(clipboard, table, static_cast<guint>(count), give_data, drop_data, owned.get());
  // Freed before the check so that both outcomes release it; GTK has its own record of the
  // targets.
  gtk_target_table_free(table, count);
  // On refusal GTK ignores the callbacks, so `owned` still frees the copy here.
  if (!taken) return std::unexpected(message_error("the clipboard refused the file"));
  static_cast<void>(owned.release());  // the clipboard owns it now and frees it in `drop_data`
  // Lets a clipboard manager keep the file on the clipboard after Vorn closes.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

}  // namespace vorn::app
