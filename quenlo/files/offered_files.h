// The files this agent offered the viewer (written by the clipboard channel).
#pragma once

#include "desk_clip/offered_files.h"

namespace quenlo::files {

// The process's offers, written by the clipboard channel.
desk_clip::OfferedFiles& offered_files();

}  // namespace quenlo::files
