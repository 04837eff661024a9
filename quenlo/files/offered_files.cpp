#include "files/offered_files.h"

namespace quenlo::files {

OfferedFiles& offered_files() {
  static OfferedFiles offers;
  return offers;
}

}  // namespace quenlo::files
