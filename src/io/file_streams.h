#pragma once

#include <memory>
#include <string>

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
  int Descriptor() const { return fd_; }
  void Close();

private:
  FileChunkSource(int fd, std::string name, FailurePlace readPlace)
      : fd_(fd), name_(std::move(name)), readPlace_(readPlace) {}

  int fd_;
  std::string name_;
  FailurePlace readPlace_;
};

// A file created (or truncated) for writing. Failures end the run.
class FileChunkSink final : public ChunkSink {
public:
  static std::unique_ptr<FileChunkSink> Create(const std::string& name);
  ~FileChunkSink() override;
  FileChunkSink(const FileChunkSink&) = delete;
  FileChunkSink& operator=(const FileChunkSink&) = delete;

  void WriteChunk(const unsigned char* bytes, std::size_t size) override;
  void WriteLastChunk(const unsigned char* bytes, std::size_t size) override;
  int Descriptor() const { return fd_; }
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
