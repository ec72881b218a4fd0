#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "filter_harness.h"
#include "reference_filter.h"

namespace qn::testing {
namespace {

Bytes WithoutStrippedCodes(Bytes bytes) {
  std::erase_if(bytes, [](unsigned char b) { return b == 0x02 || b == 0x0C || b == 0x03; });
  return bytes;
}

TEST(BlockFilter, MarkerInFirstOfSeveralBlocksEndsTheCopy) {
  Bytes source = Letters(300);
  source[0] = 'A';
  source[1] = 'B';
  source[2] = 0x0C;
  source[3] = 'C';
  source[4] = 'D';
  source[5] = 0x13;
  source[6] = 0x10;
  EXPECT_EQ(FilterInMemory(source), BytesOf("ABCD"));
}

TEST(BlockFilter, SingleBlockSourceIsTailAndKeepsItsCodes) {
  Bytes source = Letters(100);
  source[10] = 0x02;
  source[20] = 0x0C;
  source[30] = 0x03;
  source[98] = 0x13;
  source[99] = 0x10;
  EXPECT_EQ(FilterInMemory(source), Slice(source, 0, 98));
}

TEST(BlockFilter, LoopedBlockLosesCodesAndLastBlockIsCutAtMarker) {
  Bytes source = Letters(200);
  source[0] = 0x0C;
  source[140] = 0x02; // in the tail: kept
  source[150] = 0x13;
  source[151] = 0x10;
  Bytes expected = Slice(source, 1, 128);
  const Bytes tail = Slice(source, 128, 150);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(FilterInMemory(source), expected);
}

TEST(BlockFilter, EndOfFileByteAfterWholeBlockEndsTheSource) {
  Bytes source = Letters(256);
  source[60] = 0x13;
  source[128] = 0x1A;
  EXPECT_EQ(FilterInMemory(source), Slice(source, 0, 60));
}

TEST(BlockFilter, EndOfFileByteInsideLoopedBlockIsData) {
  Bytes source = Letters(300);
  source[0] = 0x1A;
  source[50] = 0x1A;
  source[200] = 0x13;
  source[201] = 0x10;
  Bytes expected = Slice(source, 0, 200);
  EXPECT_EQ(FilterInMemory(source), expected);
}

TEST(BlockFilter, MarkerSplitAcrossBlocksIsNotRecognised) {
  Bytes source = Letters(300);
  source[127] = 0x13;
  source[128] = 0x10;
  source[250] = 0x13;
  source[251] = 0x10;
  // Block 1 passes its 0x13 as data; block 2 (offsets 128-255) holds the
  // real marker and is looped too, since the source goes on after it.
  Bytes expected = Slice(source, 0, 250);
  EXPECT_EQ(FilterInMemory(source), expected);
}

TEST(BlockFilter, LoneMarkerByteIsDataInLoopedBlockButEndsTheTail) {
  Bytes source = Letters(200);
  source[10] = 0x13; // looped block: copied
  source[11] = 'x';
  source[130] = 0x13; // tail: the copy stops here
  source[131] = 'y';
  Bytes expected = Slice(source, 0, 128);
  const Bytes tail = Slice(source, 128, 130);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(FilterInMemory(source), expected);
}

// Sources that end without any 0x13 in their last block: the tail stops at
// the source's last byte and never copies the 0x1A fill past it.
struct TailCase {
  const char* name;
  std::size_t size;
  std::size_t expectedFromTail;
};

class TailWithoutMarker : public ::testing::TestWithParam<TailCase> {};

TEST_P(TailWithoutMarker, CopiesWhatCameFromTheSource) {
  const TailCase& c = GetParam();
  Bytes source = Letters(c.size);
  if (!source.empty()) {
    source[0] = 0x0C; // stripped only when the first block is looped
  }
  const Bytes result = FilterInMemory(source);
  const std::size_t looped = c.size - c.expectedFromTail;
  Bytes expected = WithoutStrippedCodes(Slice(source, 0, looped));
  const Bytes tail = Slice(source, looped, c.size);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(result, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TailWithoutMarker,
                         ::testing::Values(TailCase{"Empty", 0, 0}, TailCase{"OneByte", 1, 1},
                                           TailCase{"ExactlyOneBlock", 128, 128},
                                           TailCase{"OneBlockAndOne", 129, 1},
                                           TailCase{"ExactlyTwoBlocks", 256, 128},
                                           TailCase{"Long", 1000, 1000 % 128}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(BlockFilter, ExactlyOneBlockWithMarkerKeepsItsCodes) {
  Bytes source = Letters(128);
  source[0] = 0x03;
  source[126] = 0x13;
  source[127] = 0x10;
  EXPECT_EQ(FilterInMemory(source), Slice(source, 0, 126));
}

TEST(BlockFilter, ReadsOneChunkPerBlockAndStopsAfterTheBlockPastTheMarker) {
  Bytes source = Letters(128 * 10);
  source[5] = 0x13;
  source[6] = 0x10;
  int chunksRead = 0;
  EXPECT_EQ(FilterInMemory(source, &chunksRead).size(), 5U);
  // Block 1, the discarded block 2, and the look at block 3 for the end test.
  EXPECT_EQ(chunksRead, 3);
}

TEST(BlockFilter, AgreesWithByteByByteRulesOnRandomScreens) {
  // Mostly the bytes the filter cares about, so that every path is taken.
  const unsigned char alphabet[] = {0x02, 0x03, 0x0C, 0x13, 0x10, 0x1A, 'a', 'b', '\r', '\n'};
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = random() % 1200;
    const std::size_t spread = 1 + random() % 64; // 1 in spread bytes is special
    Bytes source(size);
    for (unsigned char& byte : source) {
      byte = random() % spread == 0 ? alphabet[random() % 6] : alphabet[6 + random() % 4];
    }
    ASSERT_EQ(FilterInMemory(source), ReferenceFilter(source)) << "round " << round;
  }
}

} // namespace
} // namespace qn::testing
