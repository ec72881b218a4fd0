#pragma once

#include <string>
#include <vector>

#include "convert/block_filter.h"
#include "io/chunk_stream.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn::testing {

using Bytes = std::vector<unsigned char>;

inline Bytes BytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Runs the block filter over bytes in memory, in chunks of 128 bytes (as for
// a pipe) or of the given size; counts the chunks it asked the source for
// when asked to.
inline Bytes FilterInMemory(const Bytes& source, int* chunksRead = nullptr,
                            FilterVariant variant = FastestFilterVariant(),
                            std::size_t chunkSize = StreamChunkSize) {
  MemoryChunkSource input(source);
  MemoryChunkSink output;
  TextReader reader(input, chunkSize);
  TextWriter writer(output, chunkSize);
  FilterBlocks(reader, writer, variant);
  writer.Close();
  if (chunksRead != nullptr) {
    *chunksRead = input.ChunksRead();
  }
  return output.Bytes();
}

// A source of the given size filled with letters, none of them a code the
// filter treats specially.
inline Bytes Letters(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>('a' + i % 26);
  }
  return bytes;
}

inline Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

} // namespace qn::testing
