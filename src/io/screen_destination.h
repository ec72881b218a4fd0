#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "io/file_streams.h"
#include "io/resolved_name.h"
#include "io/screen_source.h"

namespace qn {

// The destination of a job whose two names differ.
struct DestinationOpening {
  // Nothing when the destination is the source itself under another name:
  // the job then converts in place, and the file was not changed.
  std::unique_ptr<FileChunkSink> file;
  // The name as the job wrote it, which an in-place conversion replaces.
  ResolvedName name;
  // Where the file was found after links: the folder that is flushed.
  std::optional<ResolvedName> where;
  // Only a regular file is flushed; a device or a FIFO has nothing to keep.
  bool regular = false;
};

// Opens the destination, creating it with the source's permission bits
// less the umask when it is new, and truncates it only once it is known not
// to be the source. A FIFO with no reader is refused at once. Failures end
// the run.
DestinationOpening OpenScreenDestination(const std::string& name, const ScreenSource& source);

// The file an in-place job writes before it takes the screen's name. It is
// the job's lock, as lock files are: created new, never over anything that
// stands under its name (a second run's file, a link, anything else), and
// removed again on every failure and interruption until it is complete.
class TemporaryScreen {
public:
  // Ends the run with error 5 when anything stands under the name, and
  // leaves that as it is.
  static std::unique_ptr<TemporaryScreen> Create(ResolvedName name, const struct stat& screen);
  ~TemporaryScreen();
  TemporaryScreen(const TemporaryScreen&) = delete;
  TemporaryScreen& operator=(const TemporaryScreen&) = delete;

  FileChunkSink& File() { return file_; }
  const ResolvedName& Name() const { return name_; }
  // The last byte is written: the file gets its permission bits and goes to
  // stable storage. From here on it stays, whatever happens.
  void Complete(mode_t permissionBits);

private:
  TemporaryScreen(ResolvedName name, UniqueFd fd, const struct stat& created);

  ResolvedName name_;
  FileChunkSink file_;
  dev_t device_;
  ino_t inode_;
  bool unfinished_ = true;
};

} // namespace qn
