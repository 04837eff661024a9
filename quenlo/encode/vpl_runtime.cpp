#include "encode/vpl_runtime.h"

#include <dlfcn.h>

namespace quenlo::enc {

namespace {

template <class Function>
bool resolve(void* module, const char* name, Function& target) {
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) return false;
  target = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

zembrik::Result<std::shared_ptr<const VplApi>> load_libvpl(const std::string& library) {
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    return zembrik::Error{"dlopen(" + library + ") 失败：这台机器没有 Intel VPL 调度器", zembrik::ErrorKind::unavailable};
  }
  auto api = std::make_shared<VplApi>();
  api->module = module;
#define QUENLO_RESOLVE(name)                                                                             \
  if (!resolve(module, #name, api->name)) {                                                              \
    dlclose(module);                                                                                     \
    return zembrik::Error{library + " 缺导出 " #name, zembrik::ErrorKind::unavailable};                  \
  }
  QUENLO_RESOLVE(MFXLoad)
  QUENLO_RESOLVE(MFXUnload)
  QUENLO_RESOLVE(MFXCreateConfig)
  QUENLO_RESOLVE(MFXSetConfigFilterProperty)
  QUENLO_RESOLVE(MFXCreateSession)
  QUENLO_RESOLVE(MFXClose)
  QUENLO_RESOLVE(MFXVideoCORE_SetHandle)
  QUENLO_RESOLVE(MFXVideoCORE_SyncOperation)
  QUENLO_RESOLVE(MFXVideoENCODE_Query)
  QUENLO_RESOLVE(MFXVideoENCODE_Init)
  QUENLO_RESOLVE(MFXVideoENCODE_Reset)
  QUENLO_RESOLVE(MFXVideoENCODE_Close)
  QUENLO_RESOLVE(MFXVideoENCODE_GetVideoParam)
  QUENLO_RESOLVE(MFXVideoENCODE_EncodeFrameAsync)
#undef QUENLO_RESOLVE
  return std::shared_ptr<const VplApi>(std::move(api));
}

std::string mfx_status_text(int status) {
  switch (status) {
    case 0: return "无错误";
    case -3: return "不支持";
    case -5: return "缓冲区不够";
    case -10: return "还要更多输入（正常）";
    case -13: return "设备丢失";
    case -17: return "设备失败";
    case -21: return "GPU 挂起";
    case 2: return "设备忙（重试）";
    case 5: return "参数被部分修正（警告）";
    case 12: return "部分输出（帧未齐）";
    default: return "mfxStatus " + std::to_string(status);
  }
}

}  // namespace quenlo::enc
