#include "io/backup_link.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/host_error.h"
#include "io/interrupt_cleanup.h"
#include "io/interrupt_log_line.h"
#include "io/job_files.h"
#include "io/own_files_only.h"

namespace qn {

std::string TemporaryBackupLeaf(const std::string& backupLeaf) {
  // Of a fixed length, so that the plan knows it; the process's number keeps
  // the leftover of a run killed outright from standing in the next run's
  // way.
  std::array<char, TemporaryBackupNameExtra + 1> extra{};
  std::snprintf(extra.data(), extra.size(), ".qn_conv-%010u", static_cast<unsigned>(::getpid()));
  return backupLeaf + extra.data();
}

namespace {

// The same file, with the bytes it had when it was read: a link changes a
// file's change time, but never its size or its modification time.
bool HoldsWhatWasRead(const struct stat& now, const FileSnapshot& read) {
  return IsSameFile(IdentityOf(now), read.identity) && now.st_size == read.size &&
         now.st_mtim.tv_sec == read.modified.tv_sec && now.st_mtim.tv_nsec == read.modified.tv_nsec;
}

// A link made by name is of whatever the name held at that moment: if the
// screen was replaced or written since the last look, the new name is not
// the file read, and goes again (only while it still denotes what it was
// made of). A look that fails leaves it, as nobody can say what it is.
struct stat ConfirmTheLink(int folder, const std::string& leaf, const FileSnapshot& read) {
  struct stat now {};
  if (::fstatat(folder, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    FatalHostError(errno, FileOperation::Read, FailurePlace::BackupKeep);
  }
  if (!HoldsWhatWasRead(now, read)) {
    RemoveIfStillOurs(folder, leaf.c_str(), IdentityOf(now));
    FatalReport(AccessDenied, FailurePlace::ScreenChanged);
  }
  return now;
}

// An older backup is replaced only while it is still the file the plan
// found there; whatever else stands there now is left, and the job stops.
void RequireTheOlderBackup(int folder, const KeptName& backup, const char* ourLink,
                           const FileIdentity& linked) {
  const NameNow older = StillOurs(folder, backup.leaf.c_str(), *backup.older);
  if (older.is == NameNow::Is::TheSame) {
    return;
  }
  if (ourLink != nullptr) {
    RemoveIfStillOurs(folder, ourLink, linked);
  }
  if (older.is == NameNow::Is::Unknown) {
    FatalHostError(older.hostError, FileOperation::Read, FailurePlace::BackupKeep);
  }
  FatalReport(AccessDenied, FailurePlace::BackupKeep);
}

// The new backup, complete under its temporary name, takes the older one's
// place in one rename: one of the two stands at every moment.
struct stat PutInPlaceOfTheOlder(int folder, const std::string& temporary, const KeptName& backup,
                                 const FileSnapshot& read) {
  RequireTheOlderBackup(folder, backup, temporary.c_str(), read.identity);
  if (::renameat(folder, temporary.c_str(), folder, backup.leaf.c_str()) != 0) {
    const int error = errno;
    RemoveIfStillOurs(folder, temporary.c_str(), read.identity);
    FatalHostError(error, FileOperation::Other, FailurePlace::BackupKeep);
  }
  struct stat now {};
  if (::fstatat(folder, backup.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    FatalHostError(errno, FileOperation::Read, FailurePlace::BackupKeep);
  }
  return now;
}

} // namespace

FileSnapshot LinkTheBackup(const ResolvedName& screen, const FileSnapshot& read,
                           const KeptName& backup) {
  const int folder = screen.folder.Get();
  const std::string leaf = backup.older ? TemporaryBackupLeaf(backup.leaf) : backup.leaf;
  struct stat linked {};
  {
    // No signal is taken between the link and the look that confirms it,
    // nor before the rename over an older backup: the cleanup never meets a
    // backup half made, and a complete one is never its to remove.
    const InterruptsHeld held;
    if (::linkat(folder, screen.leaf.c_str(), folder, leaf.c_str(), 0) != 0) {
      FatalHostError(errno, FileOperation::Other, FailurePlace::BackupKeep);
    }
    linked = ConfirmTheLink(folder, leaf, read);
    if (backup.older) {
      linked = PutInPlaceOfTheOlder(folder, leaf, backup, read);
    }
  }
  FlushFolder(screen.folder);
  return SnapshotOf(linked);
}

namespace {

// Where the file system cannot rename without replacing (some network file
// systems): a link, which never replaces, then the source's deletion.
void MoveByLinking(int folder, const ResolvedName& source, const KeptName& backup,
                   const FileSnapshot& read) {
  if (::linkat(folder, source.leaf.c_str(), folder, backup.leaf.c_str(), 0) != 0) {
    FatalHostError(errno, FileOperation::Other, FailurePlace::BackupKeep);
  }
  ConfirmTheLink(folder, backup.leaf, read);
  if (::unlinkat(folder, source.leaf.c_str(), 0) != 0) {
    FatalHostError(errno, FileOperation::Other, FailurePlace::SourceDelete);
  }
}

// A rename by name moves whatever the name held: anything but the file read
// goes back where it came from, and the job stops.
void ConfirmTheMove(int folder, const ResolvedName& source, const KeptName& backup,
                    const FileSnapshot& read, JobResult& result) {
  struct stat now {};
  if (::fstatat(folder, backup.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    // Moved, but it cannot be seen where: the source's name is gone.
    const int error = errno;
    result.Stands();
    FatalHostError(error, FileOperation::Read, FailurePlace::BackupKeep);
  }
  if (!IsSameFile(IdentityOf(now), read.identity)) {
    [[maybe_unused]] const int putBack =
        ::renameat2(folder, backup.leaf.c_str(), folder, source.leaf.c_str(), RENAME_NOREPLACE);
    FatalReport(AccessDenied, FailurePlace::ScreenChanged);
  }
}

} // namespace

void MoveTheSourceToItsBackup(const ResolvedName& source, const FileSnapshot& read,
                              const KeptName& backup, JobResult& result) {
  RequireTheFileRead(source, read);
  const int folder = source.folder.Get();
  {
    // A signal acted on as the rename returns must already find the screen
    // moved.
    const InterruptsHeld held;
    if (backup.older) {
      RequireTheOlderBackup(folder, backup, nullptr, read.identity);
      if (::renameat(folder, source.leaf.c_str(), folder, backup.leaf.c_str()) != 0) {
        FatalHostError(errno, FileOperation::Other, FailurePlace::BackupKeep);
      }
    } else if (::renameat2(folder, source.leaf.c_str(), folder, backup.leaf.c_str(),
                           RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL) {
        FatalHostError(errno, FileOperation::Other, FailurePlace::BackupKeep);
      }
      MoveByLinking(folder, source, backup, read);
    }
    ConfirmTheMove(folder, source, backup, read, result);
    result.Stands();
  }
  FlushFolder(source.folder);
}

} // namespace qn
