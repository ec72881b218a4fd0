#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "io/chunk_stream.h"
#include "io/own_files_only.h"
#include "io/resolved_name.h"
#include "io/stop.h"
#include "io/unique_fd.h"

namespace qn {

// A file open for reading. A read failure stops the job (the run, for the
// job file) with the given place.
class FileChunkSource final : public ChunkSource {
public:
  // Opens the job file by its name. Nothing when the name cannot be opened
  // or is a directory: both are the caller's handled abort, and why is told
  // in the failure.
  static std::unique_ptr<FileChunkSource> Open(const std::string& name, FailurePlace readPlace,
                                               Stop& failure);
  FileChunkSource(UniqueFd fd, FailurePlace readPlace)
      : fd_(std::move(fd)), readPlace_(readPlace) {}

  std::size_t ReadChunk(unsigned char* into, std::size_t size) override;
  void Close() { fd_.Reset(); }
  int Fd() const { return fd_.Get(); }
  // A character or block device: it may give bytes for ever.
  bool IsDevice() const;
  // How much to read at a time (ChunkSizeForReading).
  std::size_t ChunkSize() const;
  // Which file it is; nothing when the kernel cannot say.
  std::optional<FileIdentity> Identity() const;

private:
  UniqueFd fd_;
  FailurePlace readPlace_;
};

// A file open for writing. A failure stops the job, reported at the place a
// writer of 128-byte chunks reports them for the same byte: a whole block,
// or the last block written at close.
class FileChunkSink final : public ChunkSink {
public:
  // Chunks of StreamChunkSize are written as they come, one call each, and
  // a write taken in part is a failure; larger chunks (regular files only)
  // are written to the end as long as the file takes bytes.
  FileChunkSink(UniqueFd fd, std::size_t chunkSize) : fd_(std::move(fd)), chunkSize_(chunkSize) {}

  void WriteChunk(const unsigned char* bytes, std::size_t size) override;
  void WriteLastChunk(const unsigned char* bytes, std::size_t size) override;
  // Gives the file its permission bits once the last byte is written: a
  // write by an unprivileged run would clear its set-user-ID bits.
  void SetPermissions(mode_t mode);
  // Puts what was written on stable storage, before anything relies on it.
  void Sync();
  // Some file systems report a write they could not keep only when the file
  // is closed: that is a failed write of the last bytes.
  void Close();
  // Closes without a word, on the way out of a job that failed already.
  void Abandon() { fd_.Reset(); }
  int Fd() const { return fd_.Get(); }

  std::size_t ChunkSize() const { return chunkSize_; }

private:
  void WriteWhole(const unsigned char* bytes, std::size_t size, bool last);

  UniqueFd fd_;
  std::size_t chunkSize_;
};

} // namespace qn
