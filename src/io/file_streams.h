#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>

#include "io/chunk_stream.h"
#include "io/fatal_report.h"

namespace qn {

// A file opened for reading. Read failures end the run with the given place.
class FileChunkSource final : public ChunkSource {
public:
  // Nothing when the name cannot be opened or is a directory: both are the
  // caller's handled abort, not a fatal failure.
  static std::unique_ptr<FileChunkSource> Open(const std::string& name, FailurePlace readPlace);
  ~FileChunkSource() override;
  FileChunkSource(const FileChunkSource&) = delete;
  FileChunkSource& operator=(const FileChunkSource&) = delete;

  std::size_t ReadChunk(unsigned char* into, std::size_t size) override;
  // What the file was when it was opened: its identity, owner and mode.
  const struct stat& Info() const { return info_; }
  void Close();

private:
  FileChunkSource(int fd, std::string name, FailurePlace readPlace, const struct stat& info)
      : fd_(fd), name_(std::move(name)), readPlace_(readPlace), info_(info) {}

  int fd_;
  std::string name_;
  FailurePlace readPlace_;
  struct stat info_;
};

// A file created (or truncated) for writing. Failures end the run.
class FileChunkSink final : public ChunkSink {
public:
  static std::unique_ptr<FileChunkSink> Create(const std::string& name);
  // A new file that is to replace the original: created exclusively, so
  // nothing is written through a link left under the name, and given the
  // original's permission bits, and its owner and group where allowed.
  static std::unique_ptr<FileChunkSink> CreateReplacementFor(const std::string& name,
                                                             const struct stat& original);
  ~FileChunkSink() override;
  FileChunkSink(const FileChunkSink&) = delete;
  FileChunkSink& operator=(const FileChunkSink&) = delete;

  void WriteChunk(const unsigned char* bytes, std::size_t size) override;
  void WriteLastChunk(const unsigned char* bytes, std::size_t size) override;
  // Puts what was written on stable storage, before anything relies on it.
  void Sync();
  // The closing of the handle itself reports nothing: what matters is that
  // every write before it was taken whole.
  void Close();

private:
  FileChunkSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  void WriteWhole(const unsigned char* bytes, std::size_t size, FailurePlace place);

  int fd_;
  std::string name_;
};

} // namespace qn
