#include "files/offered_files.h"

namespace quenlo::files {

desk_clip::OfferedFiles& offered_files() {
  static desk_clip::OfferedFiles offers;
  return offers;
}

}  // namespace quenlo::files
