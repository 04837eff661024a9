#include "host/desktop/file_dialogs.h"

#include <gtk/gtk.h>

#include <filesystem>

namespace corvix::host {

namespace {

struct Pending {
  GtkFileChooserNative* dialog;
  DialogDone done;
};

GtkFileChooserAction action_of(DialogKind kind) {
  switch (kind) {
    case DialogKind::open_folder: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case DialogKind::save_file: return GTK_FILE_CHOOSER_ACTION_SAVE;
    case DialogKind::open_file: break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions)
      gtk_file_filter_add_pattern(filter, extension == "*" ? "*" : ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void apply_default_path(GtkFileChooser* chooser, DialogKind kind, const std::string& given) {
  if (given.empty()) return;
  const std::filesystem::path path(given);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (kind == DialogKind::save_file) {
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error))
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    return;
  }
  if (std::filesystem::exists(path, error)) gtk_file_chooser_set_filename(chooser, path.c_str());
}

Result<std::optional<std::string>> chosen_path(GtkFileChooser* chooser, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::optional<std::string>();
  char* file = gtk_file_chooser_get_filename(chooser);
  if (!file) return Error{"the chosen item is not a local file"};
  char* text = g_filename_to_utf8(file, -1, nullptr, nullptr, nullptr);
  g_free(file);
  if (!text) return Error{"the chosen path is not valid UTF-8"};
  std::string path = text;
  g_free(text);
  return std::optional<std::string>(std::move(path));
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  DialogDone done = std::move(pending->done);
  Result<std::optional<std::string>> answer = chosen_path(GTK_FILE_CHOOSER(dialog), response);
  g_object_unref(pending->dialog);
  delete pending;
  done(std::move(answer));
}

}  // namespace

void choose_path(GtkWindow* parent, const DialogRequest& request, DialogDone done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, parent, action_of(request.kind), nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (request.kind == DialogKind::save_file) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.kind != DialogKind::open_folder) add_filters(chooser, request.filters);
  apply_default_path(chooser, request.kind, request.default_path);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  auto* pending = new Pending{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace corvix::host
