#include "io/file_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "io/stop.h"
#include "io/text_reader.h"

namespace qn {

std::unique_ptr<FileChunkSource> FileChunkSource::Open(const std::string& name,
                                                       FailurePlace readPlace, Stop& failure) {
  UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  // The descriptor is tested first, so errno belongs to whichever call failed.
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) {
    failure = StopOfOpening(name, errno);
    return nullptr;
  }
  // Opening a directory read-only succeeds, and only a later read would fail, so it is turned down
  // here.
  if (S_ISDIR(info.st_mode)) {
    failure = StopOfOpening(name, EISDIR);
    return nullptr;
  }
  return std::make_unique<FileChunkSource>(std::move(fd), readPlace);
}

bool FileChunkSource::IsDevice() const {
  struct stat info {};
  return ::fstat(fd_.Get(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode));
}

std::size_t FileChunkSource::ChunkSize() const {
  struct stat info {};
  // If the file cannot be examined, the small stream chunk is used rather than ending the run.
  return ::fstat(fd_.Get(), &info) == 0 ? ChunkSizeForReading(info) : StreamChunkSize;
}

std::optional<FileIdentity> FileChunkSource::Identity() const {
  struct stat info {};
  if (::fstat(fd_.Get(), &info) != 0) {
    return std::nullopt;
  }
  return IdentityOf(info);
}

// May return fewer bytes than asked for; 0 means the end of the file. A read interrupted by a
// signal is tried again.
std::size_t FileChunkSource::ReadChunk(unsigned char* into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_.Get(), into, size);
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      FatalHostError(errno, FileOperation::Read, readPlace_);
    }
  }
}

void FileChunkSink::SetPermissions(mode_t mode) {
  if (::fchmod(fd_.Get(), mode) != 0) {
    FatalHostError(errno, FileOperation::Other, FailurePlace::PermissionsCopy);
  }
}

void FileChunkSink::Sync() {
  if (::fsync(fd_.Get()) != 0) {
    FatalHostError(errno, FileOperation::Write, FailurePlace::DestinationSync);
  }
}

void FileChunkSink::Close() {
  if (!fd_.Valid()) {
    return;
  }
  // The descriptor is gone whatever close says, EINTR included.
  if (::close(fd_.Release()) != 0 && errno != EINTR) {
    FatalHostError(errno, FileOperation::Write, FailurePlace::DestinationClose);
  }
}

void FileChunkSink::WriteChunk(const unsigned char* bytes, std::size_t size) {
  WriteWhole(bytes, size, false);
}

void FileChunkSink::WriteLastChunk(const unsigned char* bytes, std::size_t size) {
  WriteWhole(bytes, size, true);
}

void FileChunkSink::WriteWhole(const unsigned char* bytes, std::size_t size, bool last) {
  // Every chunk before the last is whole blocks; the last ends in the block
  // that a writer of 128-byte chunks writes at close, if there is one.
  const std::size_t closingBlock = last ? size - size % StreamChunkSize : size;
  const auto placeOf = [&](std::size_t failedAt) {
    return failedAt >= closingBlock ? FailurePlace::DestinationClose
                                    : FailurePlace::DestinationWrite;
  };
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd_.Get(), bytes + done, size - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      FatalHostError(errno, FileOperation::Write, placeOf(done));
    }
    // A write the disk takes only in part is a full disk on this platform.
    if (written == 0 ||
        (chunkSize_ == StreamChunkSize && static_cast<std::size_t>(written) != size)) {
      FatalReport(DiskWriteError, placeOf(done));
    }
    // After a partial write only larger chunks get here, and the next call goes on from the first
    // byte not yet taken.
    done += static_cast<std::size_t>(written);
  }
}

} // namespace qn
