#include "io/created_file.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "io/given_rights.h"
#include "io/interrupts.h"
#include "io/job_files.h"
#include "io/stop.h"

namespace qn {

namespace {

constexpr mode_t RunnerAlone = S_IRUSR | S_IWUSR;

} // namespace

std::unique_ptr<CreatedFile> CreatedFile::Create(ResolvedName name, std::size_t chunkSize) {
  // Everything the file needs is allocated before it exists: memory that
  // runs out then leaves nothing behind.
  std::unique_ptr<CreatedFile> file(new CreatedFile(std::move(name), chunkSize));
  const ResolvedName& at = file->name_;
  {
    // Marked before any signal can end the run, so no interruption leaves
    // the file behind.
    const InterruptsHeld held;
    UniqueFd fd(::openat(at.folder.Get(), at.leaf.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, RunnerAlone));
    if (!fd.Valid()) {
      if (errno == EEXIST) {
        return nullptr;
      }
      FatalHostError(errno, FileOperation::Other, FailurePlace::DestinationCreate);
    }
    struct stat created {};
    if (::fstat(fd.Get(), &created) != 0) {
      const int error = errno;
      // The file is this job's own, made a moment ago: it goes again, found
      // by another way of asking for its inode. Without one nobody can say
      // the name is still ours, so it stays, empty and private, and the
      // next run reports it.
      if (::fstatat(fd.Get(), "", &created, AT_EMPTY_PATH) == 0) {
        RemoveIfStillOurs(at.folder.Get(), at.leaf.c_str(), IdentityOf(created));
      }
      FatalHostError(error, FileOperation::Other, FailurePlace::DestinationCreate);
    }
    file->Opened(std::move(fd), created);
  }
  // A umask, or a default ACL of the folder, may have left the runner less
  // than its own two rights; nobody else has any.
  if ((file->created_.st_mode & 07777) != RunnerAlone) {
    file->file_.SetPermissions(RunnerAlone);
  }
  file->lock_ = OneRunPerFile::HoldForTheJob(file->file_.Fd(), FailurePlace::DestinationCreate);
  return file;
}

CreatedFile::CreatedFile(ResolvedName name, std::size_t chunkSize)
    : name_(std::move(name)), file_(UniqueFd(), chunkSize) {}

void CreatedFile::Opened(UniqueFd fd, const struct stat& created) {
  file_ = FileChunkSink(std::move(fd), file_.ChunkSize());
  created_ = created;
  state_ = State::Written;
  MarkUnfinished(name_.folder.Get(), name_.leaf, IdentityOf(created_));
}

CreatedFile::~CreatedFile() {
  if (state_ == State::Written || state_ == State::Complete) {
    file_.Abandon();
    RemoveIfStillOurs(name_.folder.Get(), name_.leaf.c_str(), IdentityOf(created_));
    ClearUnfinished();
  }
}

void CreatedFile::Complete(const FileRights& rights, int screenFd, bool durable) {
  GiveRights(file_.Fd(), created_, rights, screenFd);
  if (durable) {
    file_.Sync();
  }
  file_.Close();
  state_ = State::Complete;
}

void CreatedFile::Finished(State state) {
  ClearUnfinished();
  state_ = state;
}

void CreatedFile::Keep(JobResult& result) {
  Finished(State::Kept);
  result.left = Identity();
}

void CreatedFile::RequireItIsStillOurs() const {
  // In a folder that others may write, somebody may have renamed the file
  // away and put one of their own under its name: that one never takes the
  // screen's place.
  const NameNow now = StillOurs(name_.folder.Get(), name_.leaf.c_str(), IdentityOf(created_));
  if (now.is == NameNow::Is::Unknown) {
    FatalHostError(now.hostError, FileOperation::Read, FailurePlace::NameLookup);
  }
  if (now.is != NameNow::Is::TheSame) {
    FatalReport(AccessDenied, FailurePlace::TemporaryFileChanged);
  }
}

bool CreatedFile::TakeTheScreensPlace(const ResolvedName& screen, const FileSnapshot& read) {
  const int folder = name_.folder.Get();
  const char* leaf = name_.leaf.c_str();
  // One exchange of the two names: the screen's name takes the converted
  // file, and the temporary name whatever stood under the screen's at that
  // very moment, which says whether it was the file read.
  if (::renameat2(folder, leaf, screen.folder.Get(), screen.leaf.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT &&
        StillOurs(folder, leaf, IdentityOf(created_)).is == NameNow::Is::TheSame) {
      // Nothing stands under the screen's name: it was deleted or moved
      // away since the last look.
      FatalReport(AccessDenied, FailurePlace::ScreenChanged);
    }
    if (errno != EINVAL && errno != ENOSYS) {
      FatalHostError(errno, FileOperation::Other, FailurePlace::TempRename);
    }
    // A file system that cannot exchange two names: the rename, under the
    // last look alone.
    if (::renameat(folder, leaf, screen.folder.Get(), screen.leaf.c_str()) != 0) {
      FatalHostError(errno, FileOperation::Other, FailurePlace::TempRename);
    }
    return false;
  }
  struct stat replaced {};
  const bool looked = ::fstatat(folder, leaf, &replaced, AT_SYMLINK_NOFOLLOW) == 0;
  const int lookError = errno;
  if (looked && HoldsTheBytesRead(replaced, read)) {
    return true;
  }
  // Somebody's save, or what cannot be told apart from one: exchanged back
  // at once, it stands under the screen's name untouched, and the converted
  // file under the temporary name again, for the cleanup to remove.
  if (::renameat2(screen.folder.Get(), screen.leaf.c_str(), folder, leaf, RENAME_EXCHANGE) != 0) {
    // The screen's name holds the converted file, and the file saved
    // meanwhile stands under the temporary name, which is then no longer
    // the cleanup's to remove: it is somebody's.
    const int error = errno;
    Stop stop = ReportOf(ErrorNumberOfHostError(error, FileOperation::Other),
                         FailurePlace::TempRename, error);
    stop.left = "the screen changed while the job ran, and the file that took its name stands as " +
                name_.leaf + ": rename that back to " + screen.leaf;
    throw stop;
  }
  if (!looked) {
    FatalHostError(lookError, FileOperation::Read, FailurePlace::NameLookup);
  }
  FatalReport(AccessDenied, FailurePlace::ScreenChanged);
}

void CreatedFile::Replace(const ResolvedName& screen, const FileSnapshot& read, JobResult& result,
                          const std::optional<KeptName>& backup, bool itsResultStands) {
  RequireItIsStillOurs();
  RequireTheFileRead(screen, read);
  std::optional<BackupLink> link;
  if (backup) {
    // The backup is linked under the same last look, so that it is the file
    // read, and its folder flushed before the rename, so that no power cut
    // keeps the rename without it; both are then looked at once more (a
    // link changes the screen's change time).
    link.emplace(screen, read, *backup);
    const FileSnapshot linked = link->Link();
    FlushFolder(screen.folder);
    RequireItIsStillOurs();
    RequireTheFileRead(screen, linked);
  }
  int oldNameError = 0;
  {
    // A signal acted on as the exchange returns must already find the
    // screen converted, and, with a backup, the backup under its name: the
    // exchange and the renames after it are made with the signals held, so
    // that a job stopped by one leaves either the screen and its backup name
    // as they were, or the converted screen and its backup. The handler
    // meanwhile removes neither name: the temporary name holds the file
    // read or somebody's save, never the file the run made, and the link
    // holds the file read, which it only removes while the job stops.
    const InterruptsHeld held;
    if (link) {
      link->RequireTheBackupNameAsPlanned();
    }
    const bool exchanged = TakeTheScreensPlace(screen, read);
    // The link's mark is the later one, and goes first.
    if (link) {
      link->ScreenReplaced();
    }
    Finished(State::Replaced);
    result.left = Identity();
    if (itsResultStands) {
      result.Stands();
    }
    // The original's name beside the screen goes, only while it is still
    // that file; a backup keeps it under the link's name.
    if (exchanged &&
        StillOurs(name_.folder.Get(), name_.leaf.c_str(), read.identity).is ==
            NameNow::Is::TheSame &&
        ::unlinkat(name_.folder.Get(), name_.leaf.c_str(), 0) != 0) {
      oldNameError = errno;
    }
    if (link) {
      link->TakeTheBackupName();
    }
  }
  if (oldNameError != 0) {
    Stop stop = ReportOf(ErrorNumberOfHostError(oldNameError, FileOperation::Other),
                         FailurePlace::TempRename, oldNameError);
    stop.left = "the converted file took the screen's name, and " + name_.leaf +
                " beside it is still a name of the screen as it was, to remove";
    throw stop;
  }
  FlushFolder(screen.folder);
  if (!IsSameFolder(name_.folder, screen.folder)) {
    FlushFolder(name_.folder);
  }
}

} // namespace qn
