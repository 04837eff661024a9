#include "host/desktop/clipboard_text.h"

#include <gtk/gtk.h>

#include <memory>

namespace corvix::host {

namespace {

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

}  // namespace

void write_clipboard_text(std::string_view text) {
  gtk_clipboard_set_text(clipboard(), text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard());
}

void read_clipboard_text(std::function<void(Result<std::string>)> done) {
  gtk_clipboard_request_text(
      clipboard(),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> answer(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        const std::string_view got = text ? text : "";
        if (got.size() > kMaxClipboardText) return (*answer)(Error{"the clipboard holds more than 16 MiB of text"});
        (*answer)(std::string(got));
      },
      new std::function<void(Result<std::string>)>(std::move(done)));
}

}  // namespace corvix::host
