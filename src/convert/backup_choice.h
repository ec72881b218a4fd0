#pragma once

#include <string>

namespace qn {

// What --backup and --suffix ask of a run: whether every file a job would
// replace or delete is first kept under a backup name in its own folder,
// and under which. The run and the check plan each job with it.
struct BackupChoice {
  enum class Kind {
    // Nothing is kept: the run as it is without the options.
    None,
    // The file's name and the suffix, in place of an older backup of that
    // name.
    Simple,
    // The next free NAME.~N~, after the highest N that stands there.
    Numbered,
  } kind = Kind::None;
  // Never empty, and never with a "/": a backup stays beside its file.
  std::string suffix = "~";

  bool Keeps() const { return kind != Kind::None; }
};

} // namespace qn
