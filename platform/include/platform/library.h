// Shared modules loaded at run time, so that a process loads the large
// libraries only of the parts it runs.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace platform {

// The running executable, and its folder.
Result<std::filesystem::path> executable_path();
Result<std::filesystem::path> executable_dir();

// Whose symbols a module's symbols bind: its own callers only, or also the
// modules loaded after it (which may call into it).
enum class ModuleScope { own, shared };

// Loads `module` (kept loaded until exit; its undefined symbols bound at once)
// and returns the address of `symbol` in it.
Result<void*> load_module_symbol(const std::filesystem::path& module, const char* symbol,
                                 ModuleScope scope = ModuleScope::own);

}  // namespace platform
