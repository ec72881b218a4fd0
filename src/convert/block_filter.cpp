#include "convert/block_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && !defined(QN_PLAIN_FILTER)
#define QN_X86_FILTERS 1
#include <immintrin.h>
#endif

namespace qn {

namespace {

// A block that had to be gathered from the reader's chunks stands in slots
// 1 to 128; slot 0 is not used. The bytes after it are room for the vector
// filters' loads, which may pass the block's end: nothing read there counts,
// as a 0x13 in the block's last slot is kept as data without a look past it,
// so a marker split across two blocks is never seen.
using BlockBuffer = std::array<unsigned char, BlockSize + 2 + TextReader::ViewSlack>;

// Room for what a block keeps, and for a whole vector stored past it.
using KeptBytes = std::array<unsigned char, BlockSize + 16>;

static_assert(std::ranges::find(StrippedCodes, MarkerFirst) == StrippedCodes.end(),
              "the marker's first byte is looked for apart from the codes");

// Calls each(code) for every stripped code, written out at compile time:
// the loops of the filters below stay as fast as if each code were spelled
// in them.
template <typename Each, std::size_t... Index>
constexpr void ForEachStrippedCodeOf(Each each, std::index_sequence<Index...>) {
  (each(StrippedCodes[Index]), ...);
}
template <typename Each> constexpr void ForEachStrippedCode(Each each) {
  ForEachStrippedCodeOf(each, std::make_index_sequence<StrippedCodes.size()>{});
}

template <std::size_t... Index>
constexpr bool IsStrippedCodeOf(unsigned char byte, std::index_sequence<Index...>) {
  return ((byte == StrippedCodes[Index]) || ...);
}
constexpr bool IsStrippedCode(unsigned char byte) {
  return IsStrippedCodeOf(byte, std::make_index_sequence<StrippedCodes.size()>{});
}

// The rules for the bytes from position `from` of a block on, one at a
// time. A 0x13 in the block's last position has no partner in the block,
// so it is kept as data. Returns how many bytes are kept in all. Safe in
// place: a byte is written only where one was read already.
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

// Not zero when a byte of the word is a stripped code or the marker's first.
constexpr std::uint64_t SpecialBytes(std::uint64_t word) {
  std::uint64_t special = 0;
  ForEachStrippedCode([&](unsigned char code) { special |= MatchingBytes(word, code); });
  return special | MatchingBytes(word, MarkerFirst);
}

// Without vectors, eight bytes at a time are searched for the bytes that
// need a look of their own.
std::size_t FilterPlain(const unsigned char* block, unsigned char* kept, bool& markerFound) {
  std::size_t keptCount = 0;
  for (std::size_t at = 0; at < BlockSize; at += WordSize) {
    std::uint64_t word = 0;
    std::memcpy(&word, block + at, sizeof word);
    if (SpecialBytes(word) == 0) {
      std::memmove(kept + keptCount, block + at, WordSize);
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

#if defined(QN_X86_FILTERS)

// Sixteen bytes at a time, with what every x86-64 processor has: plain
// text is kept as it stands, and the runs between dropped codes are stored
// sixteen bytes at a time, each over the spare end of the one before. The
// loads and stores may pass the block by up to fifteen bytes, which the
// buffers around it leave room for.
std::size_t FilterSse2Apart(const unsigned char* block, unsigned char* kept, bool& markerFound) {
  const __m128i marker = _mm_set1_epi8(static_cast<char>(MarkerFirst));
  std::size_t keptCount = 0;
  for (std::size_t at = 0; at < BlockSize; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    __m128i stripped = _mm_setzero_si128();
    ForEachStrippedCode([&](unsigned char code) {
      stripped =
          _mm_or_si128(stripped, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(code))));
    });
    const auto strippedMask = static_cast<unsigned>(_mm_movemask_epi8(stripped));
    const auto markerMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, marker)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + keptCount), bytes);
    if ((strippedMask | markerMask) == 0) {
      keptCount += 16;
      continue;
    }
    if (markerMask == 0) {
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

// In place, its stores would reach the next block: the block is filtered
// from a copy into a buffer of its own.
std::size_t FilterSse2(const unsigned char* block, unsigned char* kept, bool& markerFound) {
  if (kept != block) {
    return FilterSse2Apart(block, kept, markerFound);
  }
  std::array<unsigned char, BlockSize + 16> copy{};
  KeptBytes apart;
  std::memcpy(copy.data(), block, BlockSize);
  const std::size_t keptCount = FilterSse2Apart(copy.data(), apart.data(), markerFound);
  std::memcpy(kept, apart.data(), keptCount);
  return keptCount;
}

// For each set of eight bytes to keep (bit i: byte i stays), the shuffle
// that packs them to the front; what follows them is cleared.
struct PackTable {
  alignas(16) std::array<std::array<unsigned char, 8>, 256> shuffles{};
  constexpr PackTable() {
    for (unsigned keep = 0; keep < 256; ++keep) {
      unsigned packed = 0;
      for (unsigned byte = 0; byte < 8; ++byte) {
        if ((keep >> byte & 1U) != 0) {
          shuffles[keep][packed++] = static_cast<unsigned char>(byte);
        }
      }
      while (packed < 8) {
        shuffles[keep][packed++] = 0x80;
      }
    }
  }
};
constexpr PackTable Packing;

// The codes to drop, found with one table on the low nibble: the table
// holds, at each code's low nibble, the code itself, and a byte that no
// byte with that nibble can equal everywhere else; a byte with its top bit
// set shuffles to 0, which it is not. So each code must lie below 0x80 and
// have a low nibble of its own.
constexpr std::array<unsigned char, 16> CodeOfNibbleTable() {
  std::array<unsigned char, 16> table{};
  table.fill(0x80);
  for (const unsigned char code : StrippedCodes) {
    table[code & 0x0FU] = code;
  }
  return table;
}
alignas(16) constexpr std::array<unsigned char, 16> CodeOfNibble = CodeOfNibbleTable();
static_assert(std::ranges::all_of(StrippedCodes,
                                  [](unsigned char code) {
                                    return code < 0x80 && CodeOfNibble[code & 0x0FU] == code;
                                  }),
              "the nibble table finds each code only below 0x80, one code a low nibble");

// Sixteen bytes, packed without the bytes of `drop` (bit i: byte i goes),
// stored at `kept`; returns how many were stored. Eight bytes at a time,
// without a branch.
__attribute__((target("ssse3"))) inline std::size_t PackSixteen(__m128i bytes, unsigned drop,
                                                                unsigned char* kept) {
  const unsigned keepLow = ~drop & 0xFFU;
  const unsigned keepHigh = ~drop >> 8 & 0xFFU;
  const __m128i low =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Packing.shuffles[keepLow].data()));
  const __m128i high = _mm_add_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Packing.shuffles[keepHigh].data())),
      _mm_set1_epi8(8));
  const __m128i packed = _mm_shuffle_epi8(bytes, _mm_unpacklo_epi64(low, high));
  const auto lowCount = static_cast<std::size_t>(std::popcount(keepLow));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(kept), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(kept + lowCount), _mm_srli_si128(packed, 8));
  return lowCount + static_cast<std::size_t>(std::popcount(keepHigh));
}

// The block's eight vectors are all loaded before the first store, so the
// block may be filtered in place.
__attribute__((target("ssse3"))) std::size_t FilterSsse3(const unsigned char* block,
                                                         unsigned char* kept, bool& markerFound) {
  const __m128i codes = _mm_load_si128(reinterpret_cast<const __m128i*>(CodeOfNibble.data()));
  const __m128i marker = _mm_set1_epi8(static_cast<char>(MarkerFirst));
  __m128i bytes[8];
  __m128i markers = _mm_setzero_si128();
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    markers = _mm_or_si128(markers, _mm_cmpeq_epi8(bytes[i], marker));
  }
  if (_mm_movemask_epi8(markers) != 0) {
    return PassBytesOneByOne(block, 0, BlockSize, kept, 0, markerFound);
  }
  std::size_t keptCount = 0;
  for (const __m128i& sixteen : bytes) {
    const auto drop = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_shuffle_epi8(codes, sixteen), sixteen)));
    if (drop == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + keptCount), sixteen);
      keptCount += 16;
    } else {
      keptCount += PackSixteen(sixteen, drop, kept + keptCount);
    }
  }
  return keptCount;
}

// Thirty-two bytes as the filter keeps them, stored at `kept`; returns how
// many were stored.
__attribute__((target("avx2"))) inline std::size_t KeepThirtyTwo(__m256i bytes, __m256i codes,
                                                                 unsigned char* kept) {
  const auto drop = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(codes, bytes), bytes)));
  if (drop == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept), bytes);
    return 32;
  }
  const std::size_t low = PackSixteen(_mm256_castsi256_si128(bytes), drop & 0xFFFFU, kept);
  return low + PackSixteen(_mm256_extracti128_si256(bytes, 1), drop >> 16, kept + low);
}

// The same, thirty-two bytes at a time.
__attribute__((target("avx2"))) std::size_t FilterAvx2(const unsigned char* block,
                                                       unsigned char* kept, bool& markerFound) {
  const __m256i codes = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(CodeOfNibble.data())));
  const __m256i marker = _mm256_set1_epi8(static_cast<char>(MarkerFirst));
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 64));
  const __m256i fourth = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 96));
  const __m256i markers = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(first, marker), _mm256_cmpeq_epi8(second, marker)),
      _mm256_or_si256(_mm256_cmpeq_epi8(third, marker), _mm256_cmpeq_epi8(fourth, marker)));
  if (_mm256_movemask_epi8(markers) != 0) {
    return PassBytesOneByOne(block, 0, BlockSize, kept, 0, markerFound);
  }
  std::size_t keptCount = KeepThirtyTwo(first, codes, kept);
  keptCount += KeepThirtyTwo(second, codes, kept + keptCount);
  keptCount += KeepThirtyTwo(third, codes, kept + keptCount);
  return keptCount + KeepThirtyTwo(fourth, codes, kept + keptCount);
}

#endif

using BlockFilter = std::size_t (*)(const unsigned char*, unsigned char*, bool&);

BlockFilter FilterOf(FilterVariant variant) {
  switch (variant) {
#if defined(QN_X86_FILTERS)
  case FilterVariant::Sse2:
    return FilterSse2;
  case FilterVariant::Ssse3:
    return FilterSsse3;
  case FilterVariant::Avx2:
    return FilterAvx2;
#else
  case FilterVariant::Sse2:
  case FilterVariant::Ssse3:
  case FilterVariant::Avx2:
    break;
#endif
  case FilterVariant::Plain:
    break;
  }
  return FilterPlain;
}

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
// 0x1A. Either way the source is asked for exactly the same chunks. Sets
// how many of its bytes came from the source.
const unsigned char* NextBlock(TextReader& source, BlockBuffer& gathered, std::size_t& fromSource) {
  if (const unsigned char* view = source.ViewBytes(BlockSize)) {
    fromSource = BlockSize;
    return view;
  }
  fromSource = source.ReadBytes(gathered.data() + 1, BlockSize);
  return gathered.data() + 1;
}

std::span<const FilterVariant> VariantsOfProcessor() {
#if defined(QN_X86_FILTERS)
  static constexpr std::array<FilterVariant, 4> All = {FilterVariant::Plain, FilterVariant::Sse2,
                                                       FilterVariant::Ssse3, FilterVariant::Avx2};
  __builtin_cpu_init();
  const std::size_t count = __builtin_cpu_supports("avx2")    ? 4
                            : __builtin_cpu_supports("ssse3") ? 3
                                                              : 2;
  return std::span<const FilterVariant>(All.data(), count);
#else
  static constexpr std::array<FilterVariant, 1> All = {FilterVariant::Plain};
  return All;
#endif
}

} // namespace

std::span<const FilterVariant> FilterVariantsHere() {
  static const std::span<const FilterVariant> here = VariantsOfProcessor();
  return here;
}

FilterVariant FastestFilterVariant() {
  return FilterVariantsHere().back();
}

const char* NameOf(FilterVariant variant) {
  switch (variant) {
  case FilterVariant::Plain:
    return "Plain";
  case FilterVariant::Sse2:
    return "Sse2";
  case FilterVariant::Ssse3:
    return "Ssse3";
  case FilterVariant::Avx2:
    return "Avx2";
  }
  return "Unknown";
}

std::size_t FilterBlockBeforeTheLast(FilterVariant variant, const unsigned char* block,
                                     unsigned char* kept, bool& markerFound) {
  return FilterOf(variant)(block, kept, markerFound);
}

FilterOutcome FilterBlocks(TextReader& source, TextWriter& destination) {
  static const FilterVariant fastest = FastestFilterVariant();
  return FilterBlocks(source, destination, fastest);
}

FilterOutcome FilterBlocks(TextReader& source, TextWriter& destination, FilterVariant variant) {
  const BlockFilter filter = FilterOf(variant);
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
      keptCount = filter(block, room, markerFound);
      destination.Commit(keptCount);
    } else {
      keptCount = filter(block, kept.data(), markerFound);
      destination.Put(kept.data(), keptCount);
    }
    ++outcome.filteredBlocks;
    outcome.filteredBytesKept += keptCount;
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
