#include "convert/block_filter.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(QN_PLAIN_FILTER)
#define QN_VECTOR_FILTER 1
#include <emmintrin.h>
#endif

namespace qn {

namespace {

// Slots 1 to 128 hold a block that had to be gathered from the reader's
// pieces. Slot 129 is the look-ahead partner of slot 128 and never holds
// 0x10, so a marker split across two blocks is never seen; slot 0 is not
// used.
using BlockBuffer = std::array<unsigned char, BlockSize + 2 + TextReader::ViewSlack>;

// Room for what a block keeps, and for a whole vector stored past it.
using KeptBytes = std::array<unsigned char, BlockSize + 16>;

bool IsStrippedCode(unsigned char byte) {
  return byte == 0x02 || byte == 0x0C || byte == 0x03;
}

// The rules for the bytes from position `from` of a block on, one at a
// time. A 0x13 in the block's last position has no partner in the block,
// so it is kept as data. Returns how many bytes are kept in all.
std::size_t PassBytesOneByOne(const unsigned char* block, std::size_t from, std::size_t to,
                              unsigned char* kept, std::size_t keptCount, bool& markerFound) {
  for (std::size_t at = from; at < to; ++at) {
    const unsigned char byte = block[at];
    if (byte == MarkerFirst && at + 1 < BlockSize && block[at + 1] == MarkerSecond) {
      markerFound = true;
      return keptCount;
    }
    if (!IsStrippedCode(byte)) {
      kept[keptCount++] = byte;
    }
  }
  return keptCount;
}

#if defined(QN_VECTOR_FILTER)

// Most of a screen is plain text, so sixteen bytes at a time are searched
// for the bytes that need a look of their own: a code to drop or a 0x13.
// Sixteen plain bytes are kept as they stand.
std::size_t FilterLoopedBlock(const unsigned char* block, unsigned char* kept, bool& markerFound) {
  const __m128i stx = _mm_set1_epi8(0x02);
  const __m128i etx = _mm_set1_epi8(0x03);
  const __m128i formFeed = _mm_set1_epi8(0x0C);
  const __m128i marker = _mm_set1_epi8(static_cast<char>(MarkerFirst));
  std::size_t keptCount = 0;
  for (std::size_t at = 0; at < BlockSize; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    const auto strippedMask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, stx), _mm_cmpeq_epi8(bytes, etx)),
                     _mm_cmpeq_epi8(bytes, formFeed))));
    const auto markerMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, marker)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + keptCount), bytes);
    if ((strippedMask | markerMask) == 0) {
      keptCount += 16;
      continue;
    }
    if (markerMask == 0) {
      // Codes to drop but no 0x13: the runs between them are stored sixteen
      // bytes at a time, each over the spare end of the one before. The
      // loads may pass the block by up to fifteen bytes, which the block's
      // buffers leave room for; what they bring is never counted.
      unsigned start = 0;
      for (unsigned codes = strippedMask; codes != 0; codes &= codes - 1) {
        const auto code = static_cast<unsigned>(std::countr_zero(codes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + keptCount),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at + start)));
        keptCount += code - start;
        start = code + 1;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + keptCount),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at + start)));
      keptCount += 16 - start;
      continue;
    }
    keptCount = PassBytesOneByOne(block, at, at + 16, kept, keptCount, markerFound);
    if (markerFound) {
      break;
    }
  }
  return keptCount;
}

#else

constexpr std::size_t WordSize = sizeof(std::uint64_t);

constexpr std::uint64_t EveryByte(unsigned char value) {
  return 0x0101010101010101ULL * value;
}

// Sets the top bit of the lowest byte of the word that equals the value
// (higher bits may be set too, but never below it).
constexpr std::uint64_t MatchingBytes(std::uint64_t word, unsigned char value) {
  const std::uint64_t differs = word ^ EveryByte(value);
  return (differs - EveryByte(0x01)) & ~differs & EveryByte(0x80);
}

// Without vectors, eight bytes at a time are searched the same way.
std::size_t FilterLoopedBlock(const unsigned char* block, unsigned char* kept, bool& markerFound) {
  std::size_t keptCount = 0;
  for (std::size_t at = 0; at < BlockSize; at += WordSize) {
    std::uint64_t word = 0;
    std::memcpy(&word, block + at, sizeof word);
    const std::uint64_t special = MatchingBytes(word, 0x02) | MatchingBytes(word, 0x03) |
                                  MatchingBytes(word, 0x0C) | MatchingBytes(word, MarkerFirst);
    if (special == 0) {
      std::memcpy(kept + keptCount, block + at, WordSize);
      keptCount += WordSize;
      continue;
    }
    keptCount = PassBytesOneByOne(block, at, at + WordSize, kept, keptCount, markerFound);
    if (markerFound) {
      break;
    }
  }
  return keptCount;
}

#endif

// Where the marker stands in a block that holds one, found once per screen
// rather than on the filter's way.
std::size_t MarkerPlace(const unsigned char* block) {
  for (std::size_t at = 0; at + 1 < BlockSize; ++at) {
    if (block[at] == MarkerFirst && block[at + 1] == MarkerSecond) {
      return at;
    }
  }
  return BlockSize;
}

// The next block: where it stands in the reader's buffer when it can, else
// gathered into the block buffer, past the end of the source filled with
// 0x1A. Either way the source is asked for exactly the same pieces. Sets
// how many of its bytes came from the source.
const unsigned char* NextBlock(TextReader& source, BlockBuffer& gathered, std::size_t& fromSource) {
  if (const unsigned char* view = source.ViewBytes(BlockSize)) {
    fromSource = BlockSize;
    return view;
  }
  fromSource = source.ReadBytes(gathered.data() + 1, BlockSize);
  return gathered.data() + 1;
}

} // namespace

FilterOutcome FilterBlocks(TextReader& source, TextWriter& destination) {
  BlockBuffer gathered{};
  KeptBytes kept;
  bool markerFound = false;
  std::size_t fromSource = 0;
  FilterOutcome outcome;
  const unsigned char* block = NextBlock(source, gathered, fromSource);

  // The end test runs between blocks only, so the block read last never
  // passes through here: it is the tail.
  while (!source.AtEnd() && !markerFound) {
    std::size_t keptCount = 0;
    // Straight into the writer's buffer where it has the room.
    if (unsigned char* room = destination.Reserve(kept.size())) {
      keptCount = FilterLoopedBlock(block, room, markerFound);
      destination.Commit(keptCount);
    } else {
      keptCount = FilterLoopedBlock(block, kept.data(), markerFound);
      destination.Put(kept.data(), keptCount);
    }
    ++outcome.loopedBlocks;
    outcome.loopedBytesKept += keptCount;
    if (markerFound) {
      outcome.markerInBlock = MarkerPlace(block);
    }
    block = NextBlock(source, gathered, fromSource);
  }

  if (!markerFound) {
    // The tail is not filtered. It ends at its first 0x13, or with the last
    // byte of the source when it has none, never with the 0x1A fill.
    const void* first = std::memchr(block, MarkerFirst, fromSource);
    const std::size_t end =
        first != nullptr
            ? static_cast<std::size_t>(static_cast<const unsigned char*>(first) - block)
            : fromSource;
    destination.Put(block, end);
    outcome.tailFromSource = fromSource;
    outcome.tailCopied = end;
    outcome.tailStoppedAt13 = first != nullptr;
    outcome.tailStoppedAtMarker =
        first != nullptr && end + 1 < fromSource && block[end + 1] == MarkerSecond;
  }
  return outcome;
}

} // namespace qn
