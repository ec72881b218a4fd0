#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "io/file_facts.h"
#include "io/job_files.h"
#include "io/job_result.h"
#include "io/resolved_name.h"
#include "io/still_the_same_file.h"
#include "io/stop.h"

// How a job keeps, under --backup, the file it replaces or deletes: under a
// backup name in the file's own folder, as the plan chose it. The backup is
// always the very file the job read, never a copy: the same owner, mode,
// ACL and attributes, in no time and no space.
namespace qn {

// A backup name as the plan chose it.
struct KeptName {
  // The last component, in the folder of the file it keeps.
  std::string leaf;
  // The older backup that stands there now, a regular file, which the new
  // one takes the place of; nothing when the name is free.
  std::optional<FileIdentity> older;
  // The backup name as it is shown, its folder included, for saying what a
  // step that failed left under which name.
  std::string text{};
};

// In place, or for a destination replaced, the screen's second name under
// the run's own name, from the moment it is linked until it takes the
// backup name. The backup name itself changes only once the screen is
// replaced, so a job that stops before leaves it exactly as it was: the
// older backup, or nothing.
//
//   Linked    Link makes the name (once the last look has found the screen
//             to be the file read), confirms it is the file read, and
//             marks it for the signal cleanup: an interruption, like any
//             failure (the destructor), removes it, and only while it still
//             denotes the file read, which keeps its own name meanwhile;
//   Replaced  ScreenReplaced, with the ending signals held and right after
//             the rename over the screen: the name is then the original's
//             only one, no longer the cleanup's to remove;
//   Kept      TakeTheBackupName renames it over the backup name, still with
//             the signals held. A failure there leaves the original under
//             the run's own name, and the job's report says so.
class BackupLink {
public:
  BackupLink(const ResolvedName& screen, const FileSnapshot& read, const KeptName& backup);
  ~BackupLink();
  BackupLink(const BackupLink&) = delete;
  BackupLink& operator=(const BackupLink&) = delete;

  // Returns the screen as it is once linked (a link changes its change
  // time), for the look just before the rename. The caller then flushes the
  // folder, so that a power cut never keeps the rename over the screen
  // without the link.
  FileSnapshot Link();
  // Just before the rename over the screen, with the signals held: the
  // backup name still holds what the plan found (the older backup, or
  // nothing), else the job stops with nothing changed.
  void RequireTheBackupNameAsPlanned() const;
  void ScreenReplaced();
  void TakeTheBackupName();

private:
  [[noreturn]] void FailWithTheOriginalLeft(const Stop& failure) const;

  int folder_;
  std::string screenLeaf_;
  // The run's own name.
  std::string leaf_;
  KeptName backup_;
  FileSnapshot read_;
  bool marked_ = false;
  bool replaced_ = false;
};

// Letter 5: the source takes its backup name in place of being deleted,
// once it is still the file read; the job's result stands from then, and
// the folder is flushed. A step that fails before leaves the backup name
// as it was.
void MoveTheSourceToItsBackup(const ResolvedName& source, const FileSnapshot& read,
                              const KeptName& backup, JobResult& result);

} // namespace qn
