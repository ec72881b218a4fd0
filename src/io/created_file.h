#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "io/backup_link.h"
#include "io/file_facts.h"
#include "io/file_streams.h"
#include "io/given_rights.h"
#include "io/job_result.h"
#include "io/own_files_only.h"
#include "io/resolved_name.h"
#include "io/still_the_same_file.h"
#include "io/unique_fd.h"

namespace qn {

// A file the job creates: the temporary file of an in-place job, or a new
// destination. Its life, in the states it passes:
//
//   Written   Create makes the name new, never over anything that stands
//             there (another run's file, a link, anything else), readable
//             and writable by the runner alone, locked against other runs
//             (the lock is the file's own, held to the job's end) and marked
//             for removal by an interruption; the job writes it through
//             File();
//   Complete  the last byte is in: Complete gives the file its rights in
//             one step, puts it on stable storage when asked, and closes it;
//   and then one of
//   Kept      Keep leaves it under its own name (a new destination), or
//   Replaced  Replace's one rename puts it in a screen's place, once its
//             name still denotes it and the screen is still the file that
//             was read (with a backup, the screen is first linked under
//             the run's own name beside its backup name, both are looked at
//             once more, and right after the rename that link takes the
//             backup name: BackupLink); the job's result stands
//             from that rename, before the folder is flushed, since the
//             screen is the converted one, unless the job goes on (letter 5
//             into a destination replaced, which then moves its source).
//
// Until one of those two, whatever ends the job (a failure, a refusal, an
// interruption) removes it, and only while its name still denotes it:
//   Removed   by the destructor, or by the signal handler, which finds it
//             among the unfinished names from its creation on.
class CreatedFile {
public:
  // Nothing when anything stands under the name; it is left as it is.
  static std::unique_ptr<CreatedFile> Create(ResolvedName name, std::size_t chunkSize);
  ~CreatedFile();
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;

  FileChunkSink& File() { return file_; }
  const ResolvedName& Name() const { return name_; }

  // The screen's rights come from screenFd, the open screen, when the file
  // takes its place.
  void Complete(const FileRights& rights, int screenFd, bool durable);
  // Each says so in the result from the step that leaves the file under
  // its name.
  void Keep(JobResult& result);
  void Replace(const ResolvedName& screen, const FileSnapshot& read, JobResult& result,
               const std::optional<KeptName>& backup = std::nullopt, bool itsResultStands = true);
  // The file, for the jobs after this one.
  FileIdentity Identity() const { return IdentityOf(created_); }

private:
  CreatedFile(ResolvedName name, std::size_t chunkSize);
  enum class State { None, Written, Complete, Kept, Replaced };

  void Opened(UniqueFd fd, const struct stat& created);
  void Finished(State state);
  void RequireItIsStillOurs() const;
  // Puts the file under the screen's name only while what it replaces is
  // the file read; true when the temporary name now holds that file.
  bool TakeTheScreensPlace(const ResolvedName& screen, const FileSnapshot& read);

  ResolvedName name_;
  FileChunkSink file_;
  struct stat created_ {};
  // The lock outlives the writing handle: it is held to the end of the job.
  UniqueFd lock_;
  State state_ = State::None;
};

} // namespace qn
