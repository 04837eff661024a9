// A stand-in for the VPL dispatcher: the entry points the agent resolves, with
// a "hardware" that writes a small Annex-B picture per input.
#include <vpl/mfx.h>

#include <cstring>

#include "fake_vpl_state.h"

namespace {

FakeVplState state;
int loader_token;
int config_token;
int session_token;
int sync_token;
int busy_left = -1;

mfxStatus write_picture(mfxBitstream* bitstream, bool idr) {
  const std::uint8_t unit[] = {0, 0, 0, 1, static_cast<std::uint8_t>(idr ? 0x65 : 0x41), 0x88,
                               static_cast<std::uint8_t>(state.produced & 0xFF)};
  if (bitstream->MaxLength < sizeof unit) return MFX_ERR_NOT_ENOUGH_BUFFER;
  bitstream->DataOffset = 1;  // the run starts after an offset, as a runtime may write it
  std::memcpy(bitstream->Data + 1, unit, sizeof unit);
  bitstream->DataLength = sizeof unit;
  ++state.produced;
  return MFX_ERR_NONE;
}

}  // namespace

extern "C" {

FakeVplState* fake_vpl_state() { return &state; }

mfxLoader MFXLoad() { return reinterpret_cast<mfxLoader>(&loader_token); }
void MFXUnload(mfxLoader) {}
mfxConfig MFXCreateConfig(mfxLoader) { return reinterpret_cast<mfxConfig>(&config_token); }
mfxStatus MFXSetConfigFilterProperty(mfxConfig, const mfxU8*, mfxVariant value) {
  return value.Type == MFX_VARIANT_TYPE_U32 && value.Data.U32 == MFX_IMPL_TYPE_HARDWARE ? MFX_ERR_NONE
                                                                                          : MFX_ERR_UNSUPPORTED;
}
mfxStatus MFXCreateSession(mfxLoader, mfxU32, mfxSession* session) {
  if (state.create_session_status != 0) return static_cast<mfxStatus>(state.create_session_status);
  *session = reinterpret_cast<mfxSession>(&session_token);
  ++state.sessions_open;
  return MFX_ERR_NONE;
}
mfxStatus MFXClose(mfxSession) {
  --state.sessions_open;
  state.pending = 0;
  return MFX_ERR_NONE;
}
mfxStatus MFXVideoCORE_SetHandle(mfxSession, mfxHandleType, mfxHDL) { return MFX_ERR_NONE; }
mfxStatus MFXVideoCORE_SyncOperation(mfxSession, mfxSyncPoint, mfxU32) { return MFX_ERR_NONE; }
#ifndef FAKE_VPL_WITHOUT_QUERY
mfxStatus MFXVideoENCODE_Query(mfxSession, mfxVideoParam*, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
#endif
mfxStatus MFXVideoENCODE_Init(mfxSession, mfxVideoParam* params) {
  ++state.init_calls;
  state.init_target_kbps = params->mfx.TargetKbps;
  state.init_profile = params->mfx.CodecProfile;
  return MFX_ERR_NONE;
}
mfxStatus MFXVideoENCODE_Reset(mfxSession, mfxVideoParam* params) {
  ++state.reset_calls;
  state.last_reset_target_kbps = params->mfx.TargetKbps;
  state.last_reset_max_kbps = params->mfx.MaxKbps;
  return MFX_ERR_NONE;
}
mfxStatus MFXVideoENCODE_Close(mfxSession) { return MFX_ERR_UNSUPPORTED; }
mfxStatus MFXVideoENCODE_GetVideoParam(mfxSession, mfxVideoParam* params) {
  params->mfx.BufferSizeInKB = 100;
  return MFX_ERR_NONE;
}
mfxStatus MFXVideoENCODE_EncodeFrameAsync(mfxSession, mfxEncodeCtrl* control, mfxFrameSurface1* surface,
                                          mfxBitstream* bitstream, mfxSyncPoint* sync) {
  ++state.encode_calls;
  state.last_max_length = bitstream->MaxLength;
  if (busy_left < 0) busy_left = state.busy_per_picture;
  if (busy_left > 0) {
    --busy_left;
    return MFX_WRN_DEVICE_BUSY;
  }
  if (bitstream->MaxLength < state.needs_bytes) return MFX_ERR_NOT_ENOUGH_BUFFER;
  busy_left = -1;
  if (surface != nullptr) {
    state.last_frame_type = control != nullptr ? control->FrameType : 0;
    state.last_pitch = surface->Data.Pitch;
    state.last_luma = surface->Data.Y;
    state.last_timestamp = surface->Data.TimeStamp;
    if (state.pending < state.held_pictures) {
      ++state.pending;
      return MFX_ERR_MORE_DATA;
    }
  } else {
    if (state.pending == 0) return MFX_ERR_MORE_DATA;
    --state.pending;
  }
  *sync = reinterpret_cast<mfxSyncPoint>(&sync_token);
  return write_picture(bitstream, control != nullptr && (control->FrameType & MFX_FRAMETYPE_IDR) != 0);
}

}  // extern "C"
