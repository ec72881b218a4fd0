#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "io/chunk_stream.h"
#include "io/text_reader.h"

namespace qn {
namespace {

std::vector<unsigned char> Bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<unsigned char>('a' + i % 26);
  }
  return bytes;
}

// A reader of the bounded source sees the first bytes up to the limit and
// then the end, however large its chunks, and nothing after the limit is
// taken from the source it reads: that stays for whoever reads on.
TEST(BoundedChunkSource, EndsAtItsLimitAndTakesNothingPastIt) {
  const std::vector<unsigned char> file = Bytes(300);
  for (const std::uint64_t limit : {0, 1, 127, 128, 129, 200, 299, 300, 301, 100000}) {
    for (const std::size_t chunk : {StreamChunkSize, std::size_t{256}, LargeChunkSize}) {
      MemoryChunkSource underlying(file);
      BoundedChunkSource bounded(underlying, limit);
      TextReader reader(bounded, chunk);
      std::vector<unsigned char> read(file.size() + 10);
      const std::size_t got = reader.ReadBytes(read.data(), read.size());
      const std::size_t expected = std::min<std::size_t>(file.size(), limit);
      SCOPED_TRACE("limit " + std::to_string(limit) + ", chunks of " + std::to_string(chunk));
      ASSERT_EQ(got, expected);
      EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<long>(got), read.begin()));
      EXPECT_TRUE(reader.Exhausted());
      std::vector<unsigned char> rest(file.size());
      const std::size_t left = underlying.ReadChunk(rest.data(), rest.size());
      EXPECT_EQ(left, file.size() - expected);
      EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + static_cast<long>(left),
                             file.begin() + static_cast<long>(expected)));
    }
  }
}

} // namespace
} // namespace qn
