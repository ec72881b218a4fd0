#include "io/created_file.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "io/error_numbers.h"
#include "io/given_rights.h"
#include "io/host_error.h"
#include "io/interrupt_cleanup.h"
#include "io/interrupt_log_line.h"
#include "io/job_files.h"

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
  {
    // A signal acted on as the rename returns must already find the screen
    // converted, and, with a backup, the backup under its name: both
    // renames are made with the signals held, so that a job stopped by one
    // leaves either the screen and its backup name as they were, or the
    // converted screen and its backup.
    const InterruptsHeld held;
    if (link) {
      link->RequireTheBackupNameAsPlanned();
    }
    if (::renameat(name_.folder.Get(), name_.leaf.c_str(), screen.folder.Get(),
                   screen.leaf.c_str()) != 0) {
      FatalHostError(errno, FileOperation::Other, FailurePlace::TempRename);
    }
    // The link's mark is the later one, and goes first.
    if (link) {
      link->ScreenReplaced();
    }
    Finished(State::Replaced);
    result.left = Identity();
    if (itsResultStands) {
      result.Stands();
    }
    if (link) {
      link->TakeTheBackupName();
    }
  }
  FlushFolder(screen.folder);
  if (!IsSameFolder(name_.folder, screen.folder)) {
    FlushFolder(name_.folder);
  }
}

} // namespace qn
