#pragma once

#include "convert/backup_choice.h"

namespace qn {

// How a job converts its source, as the command line asks.
struct ConversionOptions {
  // --backup and --suffix: what a job replaces or deletes is kept first.
  BackupChoice backup;
  // A regular source that ends in a SAUCE record is converted as the file
  // that ends where the record, its comment block and the 0x1A before them
  // begin.
  bool stripSauce = false;
};

} // namespace qn
