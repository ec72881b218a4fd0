#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "convert/block_filter.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace {

// A screen of text with a control code every 40 bytes and the end marker at
// the very end, so every block but the last goes through the loop.
std::vector<unsigned char> MakeScreen(std::size_t size) {
  std::vector<unsigned char> screen(size);
  for (std::size_t i = 0; i < size; ++i) {
    screen[i] = i % 40 == 0 ? 0x0C : static_cast<unsigned char>('A' + i % 26);
  }
  screen[size - 2] = 0x13;
  screen[size - 1] = 0x10;
  return screen;
}

// Hands the screen over as a file's read would. It copies in steps of 2 KiB:
// one large memcpy becomes "rep movsb", which on some processors (this
// machine's among them) runs at a fifth of the speed, and would be measured
// instead of the filter.
class ScreenSource final : public qn::ChunkSource {
public:
  explicit ScreenSource(const std::vector<unsigned char>& screen) : screen_(screen) {}
  std::size_t ReadChunk(unsigned char* into, std::size_t size) override {
    const std::size_t count = std::min(size, screen_.size() - offset_);
    for (std::size_t done = 0; done < count; done += 2048) {
      std::memcpy(into + done, screen_.data() + offset_ + done,
                  std::min<std::size_t>(2048, count - done));
    }
    offset_ += count;
    return count;
  }

private:
  const std::vector<unsigned char>& screen_;
  std::size_t offset_ = 0;
};

// Counts bytes without keeping them, so that the figure is the filter's.
class CountingSink final : public qn::ChunkSink {
public:
  void WriteChunk(const unsigned char*, std::size_t size) override { written_ += size; }
  std::size_t Written() const { return written_; }

private:
  std::size_t written_ = 0;
};

// The filter over a screen in memory, read and written in chunks of the
// given size: 128 bytes as for a pipe or a device, 64 KiB as for a file.
void FilterInChunks(benchmark::State& state, std::size_t chunkSize) {
  const auto screen = MakeScreen(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ScreenSource source(screen);
    CountingSink sink;
    qn::TextReader reader(source, chunkSize);
    qn::TextWriter writer(sink, chunkSize);
    qn::FilterBlocks(reader, writer);
    writer.Close();
    benchmark::DoNotOptimize(sink.Written());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_FilterBlocks(benchmark::State& state) {
  FilterInChunks(state, qn::StreamChunkSize);
}
void BM_FilterBlocksLargeChunks(benchmark::State& state) {
  FilterInChunks(state, qn::LargeChunkSize);
}

// The same with plain text only: the filter's speed where nothing is
// dropped, against copying the same bytes.
void BM_PlainTextLargeChunks(benchmark::State& state) {
  std::vector<unsigned char> screen(static_cast<std::size_t>(state.range(0)), 'a');
  screen[screen.size() - 2] = 0x13;
  screen[screen.size() - 1] = 0x10;
  for (auto _ : state) {
    ScreenSource source(screen);
    CountingSink sink;
    qn::TextReader reader(source, qn::LargeChunkSize);
    qn::TextWriter writer(sink, qn::LargeChunkSize);
    qn::FilterBlocks(reader, writer);
    writer.Close();
    benchmark::DoNotOptimize(sink.Written());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Each way of filtering this processor has, over the same text in 64 KiB
// chunks; the second argument picks the variant, plainest first.
void BM_FilterVariantLargeChunks(benchmark::State& state) {
  const auto variants = qn::FilterVariantsHere();
  const auto pick = static_cast<std::size_t>(state.range(1));
  if (pick >= variants.size()) {
    state.SkipWithError("this processor lacks the variant");
    return;
  }
  state.SetLabel(qn::NameOf(variants[pick]));
  const auto screen = MakeScreen(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ScreenSource source(screen);
    CountingSink sink;
    qn::TextReader reader(source, qn::LargeChunkSize);
    qn::TextWriter writer(sink, qn::LargeChunkSize);
    qn::FilterBlocks(reader, writer, variants[pick]);
    writer.Close();
    benchmark::DoNotOptimize(sink.Written());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The fastest filter over blocks in place, with no reader or writer: the
// limit the block rules leave.
void BM_FastestBlocksInPlace(benchmark::State& state) {
  auto screen = MakeScreen(static_cast<std::size_t>(state.range(0)));
  std::vector<unsigned char> work(screen.size());
  const qn::FilterVariant fastest = qn::FastestFilterVariant();
  for (auto _ : state) {
    std::copy(screen.begin(), screen.end(), work.begin());
    std::size_t out = 0;
    bool marker = false;
    for (std::size_t at = 0; at + qn::BlockSize <= work.size() && !marker; at += qn::BlockSize) {
      out += qn::FilterBlockBeforeTheLast(fastest, work.data() + at, work.data() + out, marker);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<unsigned char> from(static_cast<std::size_t>(state.range(0)), 'a');
  std::vector<unsigned char> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_FilterBlocks)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_FilterBlocksLargeChunks)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_PlainTextLargeChunks)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_FilterVariantLargeChunks)->ArgsProduct({{1 << 20}, {0, 1, 2, 3}});
BENCHMARK(BM_FastestBlocksInPlace)->Arg(1 << 20);
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(16 << 20);

} // namespace
