#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "filter_harness.h"
#include "reference_filter.h"

namespace qn::testing {
namespace {

// Every case holds for each way of filtering that this processor has.
class BlockFilter : public ::testing::TestWithParam<FilterVariant> {
protected:
  static Bytes FilterInMemory(const Bytes& source, int* chunksRead = nullptr) {
    return testing::FilterInMemory(source, chunksRead, GetParam());
  }
};

Bytes WithoutStrippedCodes(Bytes bytes) {
  std::erase_if(bytes, [](unsigned char b) { return b == 0x02 || b == 0x0C || b == 0x03; });
  return bytes;
}

TEST_P(BlockFilter, MarkerInFirstOfSeveralBlocksEndsTheCopy) {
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

TEST_P(BlockFilter, SingleBlockSourceIsTailAndKeepsItsCodes) {
  Bytes source = Letters(100);
  source[10] = 0x02;
  source[20] = 0x0C;
  source[30] = 0x03;
  source[98] = 0x13;
  source[99] = 0x10;
  EXPECT_EQ(FilterInMemory(source), Slice(source, 0, 98));
}

TEST_P(BlockFilter, FilteredBlockLosesCodesAndLastBlockIsCutAtMarker) {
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

// The vector filters find the codes by their low nibble: 0x00, the bytes
// that share a nibble with a code (0x12, 0x83, 0xFC, ...) and those with
// the top bit set must all pass, at every place of a vector.
TEST_P(BlockFilter, KeepsEveryOtherByteValueAtEveryPlace) {
  for (std::size_t shift = 0; shift < 32; ++shift) {
    // Two filtered blocks holding each value once, then a tail that is
    // just the marker.
    Bytes values(2 * BlockSize);
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = static_cast<unsigned char>(i + shift);
    }
    Bytes source = values;
    source.push_back(MarkerFirst);
    source.push_back(MarkerSecond);
    const Bytes expected = WithoutStrippedCodes(values);
    ASSERT_EQ(expected.size(), values.size() - 3);
    EXPECT_EQ(FilterInMemory(source), expected) << "shifted by " << shift;
    EXPECT_EQ(testing::FilterInMemory(source, nullptr, GetParam(), LargeChunkSize), expected)
        << "shifted by " << shift;
  }
}

TEST_P(BlockFilter, EndOfFileByteAfterWholeBlockEndsTheSource) {
  Bytes source = Letters(256);
  source[60] = 0x13;
  source[128] = 0x1A;
  EXPECT_EQ(FilterInMemory(source), Slice(source, 0, 60));
}

TEST_P(BlockFilter, EndOfFileByteInsideFilteredBlockIsData) {
  Bytes source = Letters(300);
  source[0] = 0x1A;
  source[50] = 0x1A;
  source[200] = 0x13;
  source[201] = 0x10;
  Bytes expected = Slice(source, 0, 200);
  EXPECT_EQ(FilterInMemory(source), expected);
}

TEST_P(BlockFilter, MarkerSplitAcrossBlocksIsNotRecognised) {
  Bytes source = Letters(300);
  source[127] = 0x13;
  source[128] = 0x10;
  source[250] = 0x13;
  source[251] = 0x10;
  // Block 1 passes its 0x13 as data; block 2 (offsets 128-255) holds the
  // real marker and goes through the filter too, since the source goes on after it.
  Bytes expected = Slice(source, 0, 250);
  EXPECT_EQ(FilterInMemory(source), expected);
}

TEST_P(BlockFilter, LoneMarkerByteIsDataInFilteredBlockButEndsTheTail) {
  Bytes source = Letters(200);
  source[10] = 0x13; // filtered block: copied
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
    source[0] = 0x0C; // stripped only when the first block goes through the filter
  }
  const Bytes result = FilterInMemory(source);
  const std::size_t filtered = c.size - c.expectedFromTail;
  Bytes expected = WithoutStrippedCodes(Slice(source, 0, filtered));
  const Bytes tail = Slice(source, filtered, c.size);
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

TEST_P(BlockFilter, ExactlyOneBlockWithMarkerKeepsItsCodes) {
  Bytes source = Letters(128);
  source[0] = 0x03;
  source[126] = 0x13;
  source[127] = 0x10;
  EXPECT_EQ(FilterInMemory(source), Slice(source, 0, 126));
}

TEST_P(BlockFilter, ReadsOneChunkPerBlockAndStopsAfterTheBlockPastTheMarker) {
  Bytes source = Letters(128 * 10);
  source[5] = 0x13;
  source[6] = 0x10;
  int chunksRead = 0;
  EXPECT_EQ(FilterInMemory(source, &chunksRead).size(), 5U);
  // Block 1, the discarded block 2, and the look at block 3 for the end test.
  EXPECT_EQ(chunksRead, 3);
}

TEST_P(BlockFilter, AgreesWithByteByByteRulesOnRandomScreens) {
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
    const Bytes expected = ReferenceFilter(source);
    ASSERT_EQ(FilterInMemory(source), expected) << "round " << round;
    // Large chunks filter straight into the writer's buffer.
    ASSERT_EQ(testing::FilterInMemory(source, nullptr, GetParam(), LargeChunkSize), expected)
        << "round " << round;
  }
}

// What a block keeps is the same whether it is written elsewhere or over
// the block itself.
TEST_P(BlockFilter, FiltersABlockInPlaceAsIntoAnotherBuffer) {
  std::mt19937 random(77);
  const unsigned char alphabet[] = {0x02, 0x03, 0x0C, 0x13, 0x10, 'a', 'b', 'c'};
  for (int round = 0; round < 5000; ++round) {
    // The next block stands right behind, as it does in a read buffer.
    std::array<unsigned char, 2 * BlockSize + 32> buffer{};
    const std::size_t spread = 1 + random() % 40;
    for (unsigned char& byte : buffer) {
      byte = random() % spread == 0 ? alphabet[random() % 5] : alphabet[5 + random() % 3];
    }
    const auto original = buffer;
    std::array<unsigned char, BlockSize + 16> apart{};
    bool markerApart = false;
    const std::size_t keptApart =
        FilterBlockBeforeTheLast(GetParam(), original.data(), apart.data(), markerApart);
    bool markerInPlace = false;
    const std::size_t keptInPlace =
        FilterBlockBeforeTheLast(GetParam(), buffer.data(), buffer.data(), markerInPlace);
    ASSERT_EQ(keptInPlace, keptApart) << "round " << round;
    ASSERT_EQ(markerInPlace, markerApart) << "round " << round;
    ASSERT_TRUE(
        std::equal(apart.begin(), apart.begin() + static_cast<long>(keptApart), buffer.begin()))
        << "round " << round;
    // Nothing past the block is touched.
    ASSERT_TRUE(
        std::equal(original.begin() + BlockSize, original.end(), buffer.begin() + BlockSize))
        << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, BlockFilter, ::testing::ValuesIn(FilterVariantsHere()),
                         [](const auto& tested) { return std::string(NameOf(tested.param)); });

} // namespace
} // namespace qn::testing
