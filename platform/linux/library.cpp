#include "platform/library.h"

#include <dlfcn.h>

#include <system_error>

namespace platform {

Result<std::filesystem::path> executable_path() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{"cannot find the running program: " + error.message()};
  return self;
}

Result<std::filesystem::path> executable_dir() {
  auto self = executable_path();
  if (!self) return self.failure();
  return self.value().parent_path();
}

Result<void*> load_module_symbol(const std::filesystem::path& module, const char* symbol, ModuleScope scope) {
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | (scope == ModuleScope::shared ? RTLD_GLOBAL : RTLD_LOCAL));
  if (!handle) return Error{std::string("cannot load ") + module.string() + ": " + ::dlerror()};
  ::dlerror();
  void* address = ::dlsym(handle, symbol);
  if (const char* failure = ::dlerror(); failure || !address)
    return Error{std::string("cannot find ") + symbol + " in " + module.string() + (failure ? std::string(": ") + failure : "")};
  return address;
}

}  // namespace platform
