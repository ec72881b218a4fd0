/*
 * Opens a job's source for reading and proves it is the file the plan saw. OpenTheFileLookedAt
 * compares device handle and plan and reports a mismatch or failed open as a value;
 * OpenPlannedSource builds on it, locks a regular file, checks the name once more and wraps the
 * handle in a chunk source.
 */
#include "io/screen_source.h"

#include <cerrno>
#include <fcntl.h>

#include "io/error_numbers.h"
#include "io/host_error.h"
#include "io/own_files_only.h"
#include "io/still_the_same_file.h"
#include "io/text_reader.h"

namespace qn {

namespace {

// Callers deal with Unknown first: whatever is not Gone comes out as Another.
SourceOpening ChangedAs(NameNow now) {
  return {std::nullopt, now.is == NameNow::Is::Gone ? NameChanged::Gone : NameChanged::Another};
}

} // namespace

LookedAtFile OpenTheFileLookedAt(const NameFacts& name) {
  LookedAtFile looked;
  looked.fd = OpenFound(name.AfterLinks(), name.kernelFollows, O_RDONLY | O_NONBLOCK);
  if (!looked.fd.Valid()) {
    // A link met where the file stood (ELOOP, as the open follows none) is
    // another file there.
    const int error = errno;
    looked.changed = error == ENOENT  ? NameChanged::Gone
                     : error == ELOOP ? NameChanged::Another
                                      : NameChanged::NotOpened;
    looked.hostError = error;
    return looked;
  }
  if (::fstat(looked.fd.Get(), &looked.opened) != 0) {
    // Saved before the handle is closed, since closing may change errno.
    looked.hostError = errno;
    looked.fd.Reset();
    looked.changed = NameChanged::NotOpened;
    return looked;
  }
  if (!name.file || !IsSameFile(looked.opened, name.file->status)) {
    looked.fd.Reset();
    looked.changed = NameChanged::Another;
  }
  return looked;
}

SourceOpening OpenPlannedSource(const NameFacts& source) {
  LookedAtFile looked = OpenTheFileLookedAt(source);
  if (!looked.fd.Valid()) {
    return {std::nullopt, looked.changed, looked.hostError};
  }
  UniqueFd file = std::move(looked.fd);
  // Refers into `looked`, which stays intact when only its handle is moved out.
  const struct stat& info = looked.opened;
  if (S_ISREG(info.st_mode)) {
    // The lock belongs to this open file, so it lasts as long as the handle that moves into the
    // chunk source below.
    OneRunPerFile::TakeForTheJob(file.Get());
    // The run that held it may have replaced or deleted it since.
    const NameNow now = StillTheFileOpened(source.AfterLinks(), source.kernelFollows, info);
    if (now.is == NameNow::Is::Unknown) {
      FatalHostError(now.hostError, FileOperation::Read, FailurePlace::SourceRead);
    }
    if (now.is != NameNow::Is::TheSame) {
      return ChangedAs(now);
    }
  } else {
    WaitOnReadsAndWrites(file.Get());
  }
  return {ScreenSource{std::make_unique<FileChunkSource>(std::move(file), FailurePlace::SourceRead),
                       info, ChunkSizeForReading(info)},
          NameChanged::No};
}

} // namespace qn
