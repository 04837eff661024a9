// The desktop's own file and folder choosers (a portal where one is present),
// run without blocking the main loop. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base.h"

typedef struct _GtkWindow GtkWindow;

namespace corvix::host {

enum class DialogKind { open_file, open_folder, save_file };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any file
};

struct DialogRequest {
  DialogKind kind = DialogKind::open_file;
  // A folder to start in, a file to preselect, or (saving) a suggested name,
  // bare or with its folder.
  std::string default_path;
  std::vector<FileFilter> filters;
};

// The chosen path, none when the user cancelled, or an error.
using DialogDone = std::function<void(Result<std::optional<std::string>>)>;

// Shows the chooser over `parent` and calls `done` once with the answer.
void choose_path(GtkWindow* parent, const DialogRequest& request, DialogDone done);

}  // namespace corvix::host
