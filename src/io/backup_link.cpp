#include "io/backup_link.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/interrupts.h"
#include "io/job_files.h"
#include "io/own_files_only.h"
#include "io/stop.h"

namespace qn {

namespace {

// A link made by name is of whatever the name held at that moment: if the
// screen was replaced or written since the last look, the new name is not
// the file read, and goes again (only while it still denotes what it was
// made of). A look that fails leaves it, as nobody can say what it is.
struct stat ConfirmTheLink(int folder, const std::string& leaf, const FileSnapshot& read) {
  struct stat now {};
  if (::fstatat(folder, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    FatalHostError(errno, FileOperation::Read, FailurePlace::BackupKeep);
  }
  if (!HoldsTheBytesRead(now, read)) {
    RemoveIfStillOurs(folder, leaf.c_str(), IdentityOf(now));
    FatalReport(AccessDenied, FailurePlace::ScreenChanged);
  }
  return now;
}

// The backup name still holds what the plan found there: the older backup,
// which the new one may replace, or nothing. Anything else is left as it
// is, and the job stops.
void RequireTheBackupNameAsFound(int folder, const KeptName& backup) {
  if (backup.older) {
    const NameNow older = StillOurs(folder, backup.leaf.c_str(), *backup.older);
    if (older.is == NameNow::Is::TheSame) {
      return;
    }
    if (older.is == NameNow::Is::Unknown) {
      FatalHostError(older.hostError, FileOperation::Read, FailurePlace::BackupKeep);
    }
    FatalReport(AccessDenied, FailurePlace::BackupKeep);
  }
  struct stat now {};
  if (::fstatat(folder, backup.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
    FatalReport(AccessDenied, FailurePlace::BackupKeep);
  }
  if (errno != ENOENT) {
    FatalHostError(errno, FileOperation::Read, FailurePlace::BackupKeep);
  }
}

} // namespace

BackupLink::BackupLink(const ResolvedName& screen, const FileSnapshot& read, const KeptName& backup)
    : folder_(screen.folder.Get()), screenLeaf_(screen.leaf),
      leaf_(TemporaryBackupLeaf(backup.leaf)), backup_(backup), read_(read) {}

BackupLink::~BackupLink() {
  if (!marked_ || replaced_) {
    return;
  }
  const InterruptsHeld held;
  RemoveIfStillOurs(folder_, leaf_.c_str(), read_.identity);
  ClearUnfinished();
}

FileSnapshot BackupLink::Link() {
  // Marked before it exists, by the file it is to be, and with the signals
  // held until it is confirmed: no interruption meets the link unmarked,
  // and a link that fails leaves nothing but the mark to take back.
  const InterruptsHeld held;
  MarkUnfinished(folder_, leaf_, read_.identity);
  marked_ = true;
  if (::linkat(folder_, screenLeaf_.c_str(), folder_, leaf_.c_str(), 0) != 0) {
    FatalHostError(errno, FileOperation::Other, FailurePlace::BackupKeep);
  }
  return SnapshotOf(ConfirmTheLink(folder_, leaf_, read_));
}

void BackupLink::RequireTheBackupNameAsPlanned() const {
  RequireTheBackupNameAsFound(folder_, backup_);
}

void BackupLink::ScreenReplaced() {
  replaced_ = true;
  ClearUnfinished();
}

void BackupLink::FailWithTheOriginalLeft(const Stop& failure) const {
  // The names as the job shows them: the backup name's folder, then ours.
  const std::size_t leafSize = std::min(backup_.text.size(), backup_.leaf.size());
  const std::string ours = backup_.text.substr(0, backup_.text.size() - leafSize) + leaf_;
  Stop stop = failure;
  stop.left = "the converted file took its name, and the file it was stands as " + ours +
              ": rename that to " + backup_.text + ", or remove it once it is not wanted";
  throw stop;
}

void BackupLink::TakeTheBackupName() {
  try {
    // Looked at again, as the rename over the screen came between: an older
    // backup is replaced only while it is still the file the plan found,
    // and a free name is never taken from whatever came to stand there.
    RequireTheBackupNameAsFound(folder_, backup_);
    const unsigned flags = backup_.older ? 0 : RENAME_NOREPLACE;
    if (::renameat2(folder_, leaf_.c_str(), folder_, backup_.leaf.c_str(), flags) == 0) {
      return;
    }
    if (errno != EINVAL || backup_.older) {
      FatalHostError(errno, FileOperation::Other, FailurePlace::BackupKeep);
    }
    // A file system that cannot rename without replacing: a link, which
    // never replaces, and then the run's own name goes.
    if (::linkat(folder_, leaf_.c_str(), folder_, backup_.leaf.c_str(), 0) != 0) {
      FatalHostError(errno, FileOperation::Other, FailurePlace::BackupKeep);
    }
  } catch (const Stop& failure) {
    FailWithTheOriginalLeft(failure);
  }
  if (::unlinkat(folder_, leaf_.c_str(), 0) != 0) {
    const int error = errno;
    Stop stop = ReportOf(ErrorNumberOfHostError(error, FileOperation::Other),
                         FailurePlace::BackupKeep, error);
    stop.left = "the backup stands, and " + leaf_ + " beside it is another name of it, to remove";
    throw stop;
  }
}

void MoveTheSourceToItsBackup(const ResolvedName& source, const FileSnapshot& read,
                              const KeptName& backup, JobResult& result) {
  RequireTheFileRead(source, read);
  const int folder = source.folder.Get();
  {
    // A signal acted on as the last rename returns must already find the
    // screen moved. The source is first set aside under the run's own name
    // beside the backup name, so that a file saved under the source's name
    // meanwhile is put back before it comes near the backup name; only the
    // file read takes that name, over the older backup or into a free name.
    const InterruptsHeld held;
    const std::string aside = TemporaryBackupLeaf(backup.leaf);
    if (!SetTheSourceAside(source, read, aside, FailurePlace::BackupKeep)) {
      FatalHostError(ENAMETOOLONG, FileOperation::Other, FailurePlace::BackupKeep);
    }
    try {
      RequireTheBackupNameAsFound(folder, backup);
      const bool moved = backup.older
                             ? ::renameat(folder, aside.c_str(), folder, backup.leaf.c_str()) == 0
                             : RenameWithoutReplacing(folder, aside.c_str(), backup.leaf.c_str());
      if (!moved) {
        FatalHostError(errno, FileOperation::Other, FailurePlace::BackupKeep);
      }
    } catch (const Stop& failure) {
      // The job stops before its result stands: the source goes back to
      // its name, and the backup name holds what it held.
      if (RenameWithoutReplacing(folder, aside.c_str(), source.leaf.c_str())) {
        throw;
      }
      Stop stop = failure;
      stop.left = "the screen stands as " + aside + " beside its backup name: rename that to " +
                  source.leaf;
      throw stop;
    }
    result.Stands();
  }
  FlushFolder(source.folder);
}

} // namespace qn
