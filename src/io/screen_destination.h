#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "io/file_facts.h"
#include "io/file_streams.h"
#include "io/own_files_only.h"
#include "io/resolved_name.h"

namespace qn {

// The destination of a job whose two names differ.
struct DestinationOpening {
  std::unique_ptr<FileChunkSink> file;
  // Only a regular file is flushed; a device or a FIFO has nothing to keep.
  bool regular = false;
};

// Opens the destination where the job's plan found it. A regular file is
// locked against other runs until it is closed, complete (one that holds
// it already ends the run with error 5); an existing one is truncated only once it is known to be
// the file the plan looked at, a new one is created with the given permission bits less the umask
// and, when it takes the source's place (letter 5), the source's attributes. A FIFO with no reader
// is refused at once. Nothing when the name no longer holds what the plan found; other failures end
// the run.
std::optional<DestinationOpening> OpenPlannedDestination(const NameFacts& destination,
                                                         mode_t newFileMode, int takesPlaceOf,
                                                         std::size_t pieceSize);

// The file an in-place job writes before it takes the screen's name. It is
// the job's lock, as lock files are: created new, never over anything that
// stands under its name (a second run's file, a link, anything else), and
// removed again on every failure and interruption until it is complete.
class TemporaryScreen {
public:
  // Ends the run with error 5 when anything stands under the name, and
  // leaves that as it is.
  static std::unique_ptr<TemporaryScreen> Create(ResolvedName name, const struct stat& screen,
                                                 std::size_t pieceSize);
  ~TemporaryScreen();
  TemporaryScreen(const TemporaryScreen&) = delete;
  TemporaryScreen& operator=(const TemporaryScreen&) = delete;

  FileChunkSink& File() { return file_; }
  const ResolvedName& Name() const { return name_; }
  // The last byte is written: the file gets the screen's permission bits
  // and attributes and goes to stable storage.
  void Complete(mode_t permissionBits, int screenFd);
  // It has the screen's name now: nothing is left to remove.
  void Renamed();

private:
  TemporaryScreen(ResolvedName name, UniqueFd fd, const struct stat& created,
                  std::size_t pieceSize);

  ResolvedName name_;
  FileChunkSink file_;
  FileIdentity identity_;
  bool unfinished_ = true;
};

} // namespace qn
