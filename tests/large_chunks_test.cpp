#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "convert/option_letters.h"
#include "io/chunk_stream.h"
#include "io/stop.h"
#include "io/text_reader.h"
#include "io/text_writer.h"
#include "reference_filter.h"

namespace qn::testing {
namespace {

using Bytes = std::vector<unsigned char>;

// Keeps what it is handed and the size of every chunk.
class RecordingSink final : public ChunkSink {
public:
  // Copies the bytes before it returns, so nothing here depends on the caller keeping its buffer.
  void WriteChunk(const unsigned char* bytes, std::size_t size) override {
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    chunks_.push_back(size);
  }
  // The size is left out of chunks_: the last chunk may end in the middle of a block, and the test
  // on whole blocks must not see it.
  void WriteLastChunk(const unsigned char* bytes, std::size_t size) override {
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    lastChunks_ += 1;
  }
  // Refers into the sink, so a caller that outlives the sink has to copy.
  const Bytes& Bytes_() const { return bytes_; }
  const std::vector<std::size_t>& Chunks() const { return chunks_; }
  int LastChunks() const { return lastChunks_; }

private:
  Bytes bytes_;
  std::vector<std::size_t> chunks_;
  int lastChunks_ = 0;
};

// A source that gives up the bytes before a given offset and fails with a
// read error when asked for more, as a disk with a bad sector there would.
class FailingSource final : public ChunkSource {
public:
  // Keeps a reference to the bytes, which must outlive the source. failAt may be at most the
  // number of bytes, since ReadChunk checks against failAt alone.
  FailingSource(const Bytes& bytes, std::size_t failAt) : bytes_(bytes), failAt_(failAt) {}
  std::size_t ReadChunk(unsigned char* into, std::size_t size) override {
    // Fails on the call after the last good byte, not on the one that reaches it. With failAt 200
    // and requests of 128, the calls give 128 bytes, then 72, then the failure.
    if (offset_ >= failAt_) {
      FatalReport(100, FailurePlace::SourceRead);
    }
    const std::size_t count = std::min(size, failAt_ - offset_);
    std::copy_n(bytes_.begin() + static_cast<long>(offset_), count, into);
    offset_ += count;
    return count;
  }

private:
  const Bytes& bytes_;
  std::size_t failAt_;
  std::size_t offset_ = 0;
};

// The sizes are separate so that a test can also pair a large reader with a small writer and the
// other way round.
struct ChunkSizes {
  std::size_t reader;
  std::size_t writer;
};

constexpr ChunkSizes AsForAPipe{StreamChunkSize, StreamChunkSize};
constexpr ChunkSizes AsForAFile{LargeChunkSize, LargeChunkSize};

// Source and sink are declared before the reader and writer that use them, and so are destroyed
// after them. A null chunks means the caller does not want the chunk sizes.
Bytes Converted(const Bytes& screen, const std::string& letters, ChunkSizes sizes,
                std::vector<std::size_t>* chunks = nullptr) {
  MemoryChunkSource source(screen);
  RecordingSink sink;
  TextReader reader(source, sizes.reader);
  TextWriter writer(sink, sizes.writer);
  WriteScreenLayout(reader, writer, letters);
  // Has to come before the sink is read, or bytes the writer still holds would be missing from the
  // result.
  writer.Close();
  if (chunks != nullptr) {
    *chunks = sink.Chunks();
  }
  return sink.Bytes_();
}

// Puts the lead codes first, in the fixed order 0x0C, 0x03, 0x02, then the filtered content, then
// the end marker. "YNNY" sets positions 1 and 4, so it gives 0x0C, the content and 0x13 0x10 0x0D
// 0x0A. Letter 5 plays no part in the bytes.
Bytes Expected(const Bytes& screen, const std::string& letters) {
  Bytes expected;
  for (const auto& [position, code] :
       {std::pair{OptLeadFF, 0x0C}, std::pair{OptLeadETX, 0x03}, std::pair{OptLeadSTX, 0x02}}) {
    if (IsOptionSet(letters, position)) {
      expected.push_back(static_cast<unsigned char>(code));
    }
  }
  const Bytes content = ReferenceFilter(screen);
  expected.insert(expected.end(), content.begin(), content.end());
  if (IsOptionSet(letters, OptEndMarker)) {
    expected.insert(expected.end(), {0x13, 0x10, 0x0D, 0x0A});
  }
  return expected;
}

// Screens that put the filter's edge cases where the chunks meet: markers
// across and at block edges, 0x1A after whole blocks, codes everywhere,
// sizes around whole blocks and around the large chunk.
Bytes RandomScreen(std::mt19937& random) {
  // All four sizes are drawn on each call and one is used: 0 to 1499 bytes, up to 11 blocks plus 0
  // to 2 bytes, around one large chunk, or around two.
  const std::size_t sizes[] = {random() % 1500, 128 * (random() % 12) + random() % 3,
                               LargeChunkSize - 300 + random() % 600,
                               2 * LargeChunkSize - 200 + random() % 400};
  // About nine screens in ten take one of the two small sizes.
  const std::size_t size = sizes[random() % 100 < 90 ? random() % 2 : 2 + random() % 2];
  // One byte in spread is a special code on average; a spread of 1 makes the whole screen special
  // codes.
  const std::size_t spread = 1 + random() % 200;
  Bytes screen(size);
  const unsigned char special[] = {0x02, 0x03, 0x0C, 0x13, 0x10, 0x1A};
  for (unsigned char& byte : screen) {
    byte = random() % spread == 0 ? special[random() % 6]
                                  : static_cast<unsigned char>('a' + random() % 26);
  }
  // A marker or an end byte right at a block edge, now and then.
  if (size > 130 && random() % 3 == 0) {
    // The last byte of a randomly chosen whole block. For 300 bytes there are two whole blocks, so
    // edge is 127 or 255. The size test above keeps size / 128 from being zero.
    const std::size_t edge = 128 * (1 + random() % (size / 128)) - 1;
    if (edge + 1 < size) {
      screen[edge] = 0x13;
      screen[edge + 1] = random() % 2 == 0 ? 0x10 : 0x1A;
    }
  }
  return screen;
}

TEST(LargeChunks, GiveTheSameBytesAsChunksOf128) {
  std::mt19937 random(8128);
  // Covers lower case, and sets shorter than five letters, whose missing positions count as not
  // set.
  const char* letterSets[] = {"", "NNNNN", "YYYYY", "yNnYn", "NNY", "YNNY"};
  for (int round = 0; round < 1500; ++round) {
    const Bytes screen = RandomScreen(random);
    const std::string letters = letterSets[random() % 6];
    const Bytes expected = Expected(screen, letters);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(screen.size()) +
                 " bytes");
    std::vector<std::size_t> chunks;
    // The chunk sizes are taken from this run alone, where both sides use large chunks.
    ASSERT_EQ(Converted(screen, letters, AsForAFile, &chunks), expected);
    ASSERT_EQ(Converted(screen, letters, AsForAPipe), expected);
    ASSERT_EQ(Converted(screen, letters, {LargeChunkSize, StreamChunkSize}), expected);
    ASSERT_EQ(Converted(screen, letters, {StreamChunkSize, LargeChunkSize}), expected);
    // Every chunk before the last is made of whole 128-byte blocks.
    for (const std::size_t chunk : chunks) {
      ASSERT_EQ(chunk % StreamChunkSize, 0U);
    }
  }
}

TEST(LargeChunks, ReadFailureFindsEveryWholeBlockWrittenAsChunksOf128Would) {
  std::mt19937 random(404);
  for (int round = 0; round < 300; ++round) {
    const Bytes screen = RandomScreen(random);
    // Runs from 0 up to the size itself, where the failure comes in place of the end of the input.
    const std::size_t failAt = screen.empty() ? 0 : random() % (screen.size() + 1);
    SCOPED_TRACE("round " + std::to_string(round) + ", failing at " + std::to_string(failAt) +
                 " of " + std::to_string(screen.size()));
    Bytes written[2];
    int reported[2] = {0, 0};
    // The run with small chunks comes first and fills index 0, the reference for the other.
    for (const int large : {0, 1}) {
      const ChunkSizes sizes = large == 1 ? AsForAFile : AsForAPipe;
      FailingSource source(screen, failAt);
      RecordingSink sink;
      TextReader reader(source, sizes.reader);
      TextWriter writer(sink, sizes.writer);
      try {
        WriteScreenLayout(reader, writer, "YNNNN");
        writer.Close();
      } catch (const Stop& failure) {
        reported[large] = failure.errorNumber;
      }
      // The writer is still alive here, so after a failure this is what it had handed on by then,
      // without a Close.
      written[large] = sink.Bytes_();
    }
    ASSERT_EQ(reported[1], reported[0]);
    ASSERT_EQ(written[1], written[0]);
  }
}

} // namespace
} // namespace qn::testing
