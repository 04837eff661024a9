// The desktop's display modes through X11 RandR: the modes of the primary
// output (or of the first lit one) and the switch of its CRTC, with the
// screen resized around it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "session/display_follow.h"

namespace quenlo::display {

struct RandrConnection;

class RandrDisplayModes final : public session::DisplayModes {
 public:
  // The display that `display` names (DISPLAY when empty). Fails when it
  // cannot be reached or has no RandR 1.2.
  static zembrik::Result<std::unique_ptr<RandrDisplayModes>> open(const std::string& display = {});
  explicit RandrDisplayModes(std::unique_ptr<RandrConnection> connection);
  ~RandrDisplayModes() override;

  zembrik::Result<session::PictureSize> current() override;
  std::vector<session::PictureSize> modes() override;
  zembrik::Status change(session::PictureSize size) override;

 private:
  std::mutex lock_;  // one request sequence at a time on the connection
  std::unique_ptr<RandrConnection> connection_;
};

}  // namespace quenlo::display
