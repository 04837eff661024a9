// How captured pictures get from the capture to the encoder: delayed reads
// through a ring against direct ones ("rb"), and feeding the encoder through
// a compact copy or straight from the ring ("zc").
#pragma once

#include <ostream>

#include "base/result.h"

namespace quenlo::diagnose {

inline constexpr double kReadbackSeconds = 6.0;
inline constexpr double kFeedCopySeconds = 5.0;

zembrik::Status async_readback_test(double seconds, std::ostream& out);
zembrik::Status encoder_feed_copy_test(double seconds, std::ostream& out);

}  // namespace quenlo::diagnose
