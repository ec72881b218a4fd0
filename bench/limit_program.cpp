// The fastest a program can give the bytes of one job whose two names
// differ, for the benchmark to hold qn_conv to: reads of 1 MiB, the fastest
// block filter in place in the read buffer, and one write per chunk. No
// lock, no plan, no console: only the copy rules.
// Usage: qn_limit SOURCE DESTINATION [LETTERS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/block_filter.h"
#include "convert/option_letters.h"

namespace {

constexpr std::size_t Chunk = std::size_t{1} << 20;
// Room before the chunk for the leading codes, and after it for the
// filter's loads.
constexpr std::size_t Front = 16;
constexpr std::size_t Back = 64;

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

std::size_t ReadFully(int fd, unsigned char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, into + done, size - done);
    if (got < 0) {
      Fail("read");
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void WriteFully(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put <= 0) {
      Fail("write");
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: qn_limit SOURCE DESTINATION [LETTERS]\n", stderr);
    return 2;
  }
  const std::string letters = argc > 3 ? argv[3] : "NNNNN";
  const int in = ::open(argv[1], O_RDONLY);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct stat info {};
  if (in < 0 || out < 0 || ::fstat(in, &info) != 0) {
    Fail("open");
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  const qn::FilterVariant fastest = qn::FastestFilterVariant();
  const auto buffer = std::make_unique<unsigned char[]>(Front + Chunk + Back);
  unsigned char* const chunk = buffer.get() + Front;

  // The leading codes stand right before the first chunk's bytes, so that
  // they go with its write.
  std::string leading;
  if (qn::IsOptionSet(letters, qn::OptLeadFF)) {
    leading.push_back('\x0c');
  }
  if (qn::IsOptionSet(letters, qn::OptLeadETX)) {
    leading.push_back('\x03');
  }
  if (qn::IsOptionSet(letters, qn::OptLeadSTX)) {
    leading.push_back('\x02');
  }
  unsigned char* kept = chunk - leading.size();
  std::memcpy(kept, leading.data(), leading.size());

  std::size_t offset = 0; // of the chunk in the file
  bool done = false;
  while (!done) {
    const std::size_t got = ReadFully(in, chunk, Chunk);
    // Filtered in place: what a block keeps never passes the block itself.
    unsigned char* keptEnd = chunk;
    for (std::size_t at = 0; at < got && !done; at += qn::BlockSize) {
      // The end test: no byte after the block, or a 0x1A there.
      bool filtered = false;
      if (at + qn::BlockSize < got) {
        filtered = chunk[at + qn::BlockSize] != 0x1A;
      } else if (offset + at + qn::BlockSize < size) {
        unsigned char next = 0;
        filtered = ::pread(in, &next, 1, static_cast<off_t>(offset + at + qn::BlockSize)) == 1 &&
                   next != 0x1A;
      }
      if (filtered) {
        bool marker = false;
        keptEnd += qn::FilterBlockBeforeTheLast(fastest, chunk + at, keptEnd, marker);
        done = marker;
        continue;
      }
      const std::size_t length = std::min(qn::BlockSize, got - at);
      const void* stop = std::memchr(chunk + at, 0x13, length);
      const std::size_t copied =
          stop != nullptr
              ? static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - (chunk + at))
              : length;
      std::memmove(keptEnd, chunk + at, copied);
      keptEnd += copied;
      done = true;
    }
    done = done || got < Chunk;
    if (done && qn::IsOptionSet(letters, qn::OptEndMarker)) {
      std::memcpy(keptEnd, "\x13\x10\r\n", 4);
      keptEnd += 4;
    }
    WriteFully(out, kept, static_cast<std::size_t>(keptEnd - kept));
    offset += got;
    kept = chunk;
  }
  return ::close(out) == 0 ? 0 : 1;
}
