// The VPL runtime (libvpl.so.2), loaded by name at run time: a machine
// without it simply has no Quick Sync.
#pragma once

#include <memory>
#include <string>

#include <vpl/mfx.h>

#include "base/result.h"

namespace quenlo::enc {

struct VplApi {
  mfxLoader (*MFXLoad)();
  void (*MFXUnload)(mfxLoader);
  mfxConfig (*MFXCreateConfig)(mfxLoader);
  mfxStatus (*MFXSetConfigFilterProperty)(mfxConfig, const mfxU8*, mfxVariant);
  mfxStatus (*MFXCreateSession)(mfxLoader, mfxU32, mfxSession*);
  mfxStatus (*MFXClose)(mfxSession);
  mfxStatus (*MFXVideoCORE_SetHandle)(mfxSession, mfxHandleType, mfxHDL);
  mfxStatus (*MFXVideoCORE_SyncOperation)(mfxSession, mfxSyncPoint, mfxU32);
  mfxStatus (*MFXVideoENCODE_Query)(mfxSession, mfxVideoParam*, mfxVideoParam*);
  mfxStatus (*MFXVideoENCODE_Init)(mfxSession, mfxVideoParam*);
  mfxStatus (*MFXVideoENCODE_Reset)(mfxSession, mfxVideoParam*);
  mfxStatus (*MFXVideoENCODE_Close)(mfxSession);
  mfxStatus (*MFXVideoENCODE_GetVideoParam)(mfxSession, mfxVideoParam*);
  mfxStatus (*MFXVideoENCODE_EncodeFrameAsync)(mfxSession, mfxEncodeCtrl*, mfxFrameSurface1*, mfxBitstream*,
                                               mfxSyncPoint*);
  void* module = nullptr;  // never unloaded once every entry point was found
};

inline constexpr const char* kVplLibrary = "libvpl.so.2";

// Loads the library and resolves the 14 entry points by name; the message
// names the missing library or the first missing entry point.
zembrik::Result<std::shared_ptr<const VplApi>> load_libvpl(const std::string& library = kVplLibrary);

// "无错误", "设备忙（重试）", ... or "mfxStatus {n}".
std::string mfx_status_text(int status);

}  // namespace quenlo::enc
