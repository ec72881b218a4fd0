#include "io/file_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/error_numbers.h"
#include "io/host_error.h"

namespace qn {

std::unique_ptr<FileChunkSource> FileChunkSource::Open(const std::string& name,
                                                       FailurePlace readPlace) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileChunkSource>(new FileChunkSource(fd, name, readPlace, info));
}

FileChunkSource::~FileChunkSource() {
  Close();
}

void FileChunkSource::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::size_t FileChunkSource::ReadChunk(unsigned char* into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, size);
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      FatalReport(ErrorNumberOfHostError(errno, FileOperation::Read, name_), readPlace_);
    }
  }
}

std::unique_ptr<FileChunkSink> FileChunkSink::Create(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    FatalReport(ErrorNumberOfHostError(errno, FileOperation::Other, name),
                FailurePlace::DestinationCreate);
  }
  return std::unique_ptr<FileChunkSink>(new FileChunkSink(fd, name));
}

std::unique_ptr<FileChunkSink> FileChunkSink::CreateReplacementFor(const std::string& name,
                                                                   const struct stat& original) {
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    FatalReport(ErrorNumberOfHostError(errno, FileOperation::Other, name),
                FailurePlace::DestinationCreate);
  }
  auto sink = std::unique_ptr<FileChunkSink>(new FileChunkSink(fd, name));
  // Only a privileged run may give the file away; others keep their own
  // owner, as any copy they make would.
  if (::fchown(fd, original.st_uid, original.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0) {
    // Neither could be set: the file keeps the run's own owner and group.
  }
  if (::fchmod(fd, original.st_mode & 07777) != 0) {
    FatalReport(ErrorNumberOfHostError(errno, FileOperation::Other, name),
                FailurePlace::PermissionsCopy);
  }
  return sink;
}

void FileChunkSink::Sync() {
  if (::fsync(fd_) != 0) {
    FatalReport(ErrorNumberOfHostError(errno, FileOperation::Write, name_),
                FailurePlace::DestinationSync);
  }
}

FileChunkSink::~FileChunkSink() {
  Close();
}

void FileChunkSink::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void FileChunkSink::WriteChunk(const unsigned char* bytes, std::size_t size) {
  WriteWhole(bytes, size, FailurePlace::DestinationWrite);
}

void FileChunkSink::WriteLastChunk(const unsigned char* bytes, std::size_t size) {
  WriteWhole(bytes, size, FailurePlace::DestinationClose);
}

void FileChunkSink::WriteWhole(const unsigned char* bytes, std::size_t size, FailurePlace place) {
  for (;;) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      FatalReport(ErrorNumberOfHostError(errno, FileOperation::Write, name_), place);
    }
    // A write the disk takes only in part is a full disk on this platform.
    if (static_cast<std::size_t>(written) != size) {
      FatalReport(DiskWriteError, place);
    }
    return;
  }
}

} // namespace qn
