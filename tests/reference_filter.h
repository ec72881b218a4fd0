/*
 * Builds the expected output of the copy filter in 128-byte blocks. A block is filtered only when
 * a byte other than 0x1A follows it; the last one keeps its control bytes and is just cut at its
 * first 0x13.
 */
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace qn::testing {

// The copy rules written out one byte at a time, to hold the word-at-a-time
// filter to.
inline std::vector<unsigned char> ReferenceFilter(const std::vector<unsigned char>& source) {
  std::vector<unsigned char> out;
  std::size_t next = 0;
  const auto atEnd = [&] { return next >= source.size() || source[next] == 0x1A; };
  // Slot 129 stays zero, so a 0x13 in slot 128 never pairs with a 0x10 that opens the next block.
  std::array<unsigned char, 130> block{};
  std::size_t real = 0;
  const auto fill = [&] {
    real = 0;
    for (std::size_t slot = 1; slot <= 128; ++slot) {
      if (next < source.size()) {
        block[slot] = source[next++];
        real = slot;
      } else {
        block[slot] = 0x1A;
      }
    }
  };
  bool marker = false;
  fill();
  while (!atEnd() && !marker) {
    for (std::size_t p = 1; p <= 128; ++p) {
      if (block[p] == 0x13 && block[p + 1] == 0x10) {
        marker = true;
      } else if (!marker && block[p] != 0x02 && block[p] != 0x0C && block[p] != 0x03) {
        out.push_back(block[p]);
      }
    }
    fill();
  }
  for (std::size_t p = 1; !marker && p <= real && block[p] != 0x13; ++p) {
    out.push_back(block[p]);
  }
  return out;
}

} // namespace qn::testing
