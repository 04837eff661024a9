#include "system/commands.h"

#include "platform/process.h"
#include "system/records.h"
#include "state/app_state.h"
#include "system/autostart.h"
#include "system/config_transfer.h"
#include "system/local_files.h"
#include "system/unattended.h"
#include "system/wallpaper.h"

namespace corvix::system {

namespace {

struct AutolaunchSet {
  bool enabled;
};

struct ConfigExport {
  std::string path;
  AppState state;
};

struct ConfigImport {
  std::string path;
};

struct DiagnosticExport {
  std::string path;
  Json report;
};

struct LocalList {
  std::string path;
};

struct LocalMkdir {
  std::string path;
};

struct LocalOpenFile {
  std::string path;
  std::optional<std::string> editorPath;
};

struct LocalRemove {
  std::string path;
  bool isDir;
};

struct LocalStat {
  std::string path;
};

struct ReadTextFile {
  std::string path;
};

struct WallpaperReadImage {
  std::string path;
};

struct WinRequestElevation {
  bool alreadyTried;
};

struct WinUnattendedSetEnabled {
  bool enabled;
};

}  // namespace

}  // namespace corvix::system

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::system::AutolaunchSet, enabled);

ZEMBRIK_RECORD(corvix::system::ConfigExport, path, state);

ZEMBRIK_RECORD(corvix::system::ConfigImport, path);

ZEMBRIK_RECORD(corvix::system::DiagnosticExport, path, report);

ZEMBRIK_RECORD(corvix::system::LocalList, path);

ZEMBRIK_RECORD(corvix::system::LocalMkdir, path);

ZEMBRIK_RECORD(corvix::system::LocalOpenFile, path, editorPath);

ZEMBRIK_RECORD(corvix::system::LocalRemove, path, isDir);

ZEMBRIK_RECORD(corvix::system::LocalStat, path);

ZEMBRIK_RECORD(corvix::system::ReadTextFile, path);

ZEMBRIK_RECORD(corvix::system::WallpaperReadImage, path);

ZEMBRIK_RECORD(corvix::system::WinRequestElevation, alreadyTried);

ZEMBRIK_RECORD(corvix::system::WinUnattendedSetEnabled, enabled);

}  // namespace zembrik::record

namespace corvix::system {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;
using bridge::null_or_error;
using bridge::to_json;
using bridge::written;

// Paths arrive in the escaped text form that local_list gives out.
CommandResult local_list(const LocalList& args) {
  return written(corvix::local_list(local_path_from_text(args.path)), local_entries_to_json);
}
CommandResult local_stat(const LocalStat& args) {
  return written(corvix::local_stat(local_path_from_text(args.path)),
                 [](const PathStat& stat) { return record::to_text(stat, record::Style::compact); });
}
CommandResult local_mkdir(const LocalMkdir& args) { return null_or_error(corvix::local_mkdir(local_path_from_text(args.path))); }
CommandResult local_remove(const LocalRemove& args) {
  return null_or_error(corvix::local_remove(local_path_from_text(args.path), args.isDir));
}
CommandResult local_drives() { return written(corvix::local_drives(), drive_infos_to_json); }
CommandResult local_desktop_path() { return written(corvix::local_desktop_path(), to_json<std::string>); }
CommandResult read_text_file(const ReadTextFile& args) {
  return written(corvix::read_text_file(local_path_from_text(args.path)), to_json<std::string>);
}
CommandResult local_open_file(const LocalOpenFile& args) {
  return null_or_error(corvix::local_open_file(local_path_from_text(args.path), args.editorPath));
}

CommandResult config_export(const ConfigExport& args) { return null_or_error(corvix::config_export(args.path, args.state)); }
// The imported workspace; "secretsKeptInMemory": true joins it when its
// passwords could only be kept for this run.
struct ImportedWorkspace {
  static const record::Shape& shape() {
    static const record::Shape made = [] {
      record::Shape out = record::shape_of<AppState>();
      out.name = "ImportedWorkspace";
      out.members.push_back({"secretsKeptInMemory", record::Presence::optional, record::Emit::if_present, &record::shape_of<bool>});
      return out;
    }();
    return made;
  }
};
CommandResult config_import(const ConfigImport& args) {
  return written(corvix::config_import(args.path), [](const ImportedState& imported) {
    std::string text = app_state_to_json(imported.state);
    if (imported.secrets_kept_in_memory) text.insert(text.size() - 1, ",\"secretsKeptInMemory\":true");
    return text;
  });
}
CommandResult diagnostic_export(const DiagnosticExport& args) {
  return null_or_error(corvix::diagnostic_export(args.path, args.report));
}

CommandResult wallpaper_read_image(const WallpaperReadImage& args) { return written(read_wallpaper(args.path), to_json<std::string>); }

CommandResult autolaunch_set(const AutolaunchSet& args) { return written(set_autostart(args.enabled), to_json<std::string>); }

CommandResult autolaunch_status() {
  return record::to_text(AutolaunchStatus{autostart_state() == AutostartState::on, platform::is_elevated(), true}, record::Style::compact);
}

CommandResult win_elevation_status() {
  return record::to_text(ElevationStatus{platform::is_elevated()}, record::Style::compact);
}

// A relaunch through an elevation prompt has no counterpart here.
CommandResult win_request_elevation(const WinRequestElevation& args) {
  if (args.alreadyTried || platform::is_elevated()) return std::string("null");
  return Error{"relaunching with administrator rights is not supported on this platform"};
}

CommandResult win_unattended_status() { return record::to_text(load_unattended_state(), record::Style::compact); }

// A state that could not be written is reported: the switch did not take.
CommandResult win_unattended_set_enabled(const WinUnattendedSetEnabled& args) {
  const auto state = update_unattended_state([&](UnattendedState& s) { s.enabled = args.enabled; });
  if (!state) return state.failure();
  return record::to_text(state.value(), record::Style::compact);
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      command<&autolaunch_set, std::string>("autolaunch_set", Kind::blocking),
      command<&autolaunch_status, AutolaunchStatus>("autolaunch_status", Kind::sync),
      command<&config_export, void>("config_export", Kind::sync),
      command<&config_import, ImportedWorkspace>("config_import", Kind::sync),
      command<&diagnostic_export, void>("diagnostic_export", Kind::sync),
      command<&local_desktop_path, std::string>("local_desktop_path", Kind::sync),
      command<&local_drives, std::vector<DriveInfo>>("local_drives", Kind::sync),
      command<&local_list, std::vector<LocalEntry>>("local_list", Kind::sync),
      command<&local_mkdir, void>("local_mkdir", Kind::sync),
      command<&local_open_file, void>("local_open_file", Kind::sync),
      command<&local_remove, void>("local_remove", Kind::sync),
      command<&local_stat, PathStat>("local_stat", Kind::sync),
      command<&read_text_file, std::string>("read_text_file", Kind::sync),
      command<&wallpaper_read_image, std::string>("wallpaper_read_image", Kind::blocking),
      command<&win_elevation_status, ElevationStatus>("win_elevation_status", Kind::sync),
      command<&win_request_elevation, void>("win_request_elevation", Kind::sync),
      command<&win_unattended_set_enabled, UnattendedState>("win_unattended_set_enabled", Kind::sync),
      command<&win_unattended_status, UnattendedState>("win_unattended_status", Kind::sync),
  };
  return table;
}

}  // namespace corvix::system
