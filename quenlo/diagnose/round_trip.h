// Which H.264 encoders work here at the usual picture sizes ("hwscan"), and
// whether capture, conversion, encoding and decoding close the loop
// ("roundtrip", two bitmaps to compare by eye).
#pragma once

#include <ostream>

#include "base/result.h"

namespace quenlo::diagnose {

zembrik::Status encoder_probe(std::ostream& out);
zembrik::Status round_trip_test(std::ostream& out);

}  // namespace quenlo::diagnose
