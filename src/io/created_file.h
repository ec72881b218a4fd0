#pragma once

#include <functional>
#include <memory>
#include <sys/stat.h>

#include "io/file_facts.h"
#include "io/file_streams.h"
#include "io/given_rights.h"
#include "io/own_files_only.h"
#include "io/resolved_name.h"
#include "io/still_the_same_file.h"
#include "io/unique_fd.h"

namespace qn {

// A file the job creates: the temporary file of an in-place job, or a new
// destination. Its life:
//
//   Create    makes the name new, never over anything that stands there
//             (another run's file, a link, anything else), readable and
//             writable by the runner alone, locked against other runs and
//             marked for removal by an interruption;
//             the job writes it through File();
//   Complete  the last byte is in: the file gets its rights in one step,
//             goes to stable storage when asked, and is closed;
//   and then one of
//   Keep      it stays under its own name (a new destination), or
//   Replace   one rename puts it in a screen's place, once its name still
//             denotes it and the screen is still the file that was read;
//             the job's result stands from that rename, before the
//             folder is flushed, since the screen is the converted one.
//
// Until one of those two, whatever ends the job (a failure, a refusal, an
// interruption) removes it, and only while its name still denotes it.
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
  void Keep();
  void Replace(const ResolvedName& screen, const FileSnapshot& read);

private:
  CreatedFile(ResolvedName name, std::size_t chunkSize);
  void Opened(UniqueFd fd, const struct stat& created);
  void Done();

  ResolvedName name_;
  FileChunkSink file_;
  struct stat created_ {};
  // The lock outlives the writing handle: it is held to the end of the job.
  UniqueFd lock_;
  // The file exists and is not yet kept or in the screen's place.
  bool unfinished_ = false;
};

} // namespace qn
