// The road from capture through conversion to H.264 measured per stage:
// read-back samples against the converter's output in place ("ab"), the
// encoder fed the converter's output without a copy ("hw"), and the whole
// road through the converter ("gpu"). The converter runs on the CPU here;
// the reports say so.
#pragma once

#include <ostream>

#include "base/result.h"

namespace quenlo::diagnose {

zembrik::Status cpu_vs_gpu_feed_test(std::ostream& out);
zembrik::Status hw_encoder_manager_test(std::ostream& out);
zembrik::Status gpu_end_to_end_test(std::ostream& out);

}  // namespace quenlo::diagnose
