#include "run/screen_forecast.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/option_letters.h"
#include "io/chunk_stream.h"
#include "io/stop.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

namespace {

// A screen up to this size is converted a second time, in memory, to see
// whether a second in-place run would change it again.
constexpr std::size_t KeptForSecondRun = std::size_t{1} << 20;

class CountingSink final : public ChunkSink {
public:
  void WriteChunk(const unsigned char* bytes, std::size_t size) override {
    count_ += size;
    if (count_ <= KeptForSecondRun) {
      kept_.insert(kept_.end(), bytes, bytes + size);
    }
  }
  std::uint64_t Count() const { return count_; }
  bool KeptAll() const { return count_ <= KeptForSecondRun; }
  const std::vector<unsigned char>& Kept() const { return kept_; }

private:
  std::uint64_t count_ = 0;
  std::vector<unsigned char> kept_;
};

// Hands on what it reads, keeps the start of it, to be looked at, and
// finds the first 0x13 0x10 that a block edge splits.
class WatchingSource final : public ChunkSource {
public:
  explicit WatchingSource(ChunkSource& source) : source_(source) {}
  std::size_t ReadChunk(unsigned char* into, std::size_t size) override {
    const std::size_t got = source_.ReadChunk(into, size);
    const std::size_t keep = std::min(got, Kept - start_.size());
    start_.append(reinterpret_cast<const char*>(into), keep);
    LookForASplitMarker(into, got);
    offset_ += got;
    if (got > 0) {
      lastByte_ = into[got - 1];
    }
    return got;
  }
  const std::string& Start() const { return start_; }
  std::optional<std::uint64_t> SplitMarker() const { return splitMarker_; }

private:
  // Each block edge within the chunk, with the byte before it, which may
  // be the last of the chunk before.
  void LookForASplitMarker(const unsigned char* chunk, std::size_t got) {
    const std::uint64_t firstEdge =
        std::max<std::uint64_t>(BlockSize, (offset_ + BlockSize - 1) / BlockSize * BlockSize);
    for (std::uint64_t edge = firstEdge; !splitMarker_ && edge < offset_ + got; edge += BlockSize) {
      const std::size_t at = static_cast<std::size_t>(edge - offset_);
      const unsigned char before = at > 0 ? chunk[at - 1] : lastByte_;
      if (before == MarkerFirst && chunk[at] == MarkerSecond) {
        splitMarker_ = edge - 1;
      }
    }
  }

  static constexpr std::size_t Kept = 4096;
  ChunkSource& source_;
  std::string start_;
  std::uint64_t offset_ = 0;
  unsigned char lastByte_ = 0;
  std::optional<std::uint64_t> splitMarker_;
};

void LookAtTheStart(std::string_view head, ScreenForecast& forecast) {
  if (head.starts_with("MZ")) {
    forecast.executableHeader = "MZ";
  } else if (head.starts_with("\x7F"
                              "ELF")) {
    forecast.executableHeader = "\\x7FELF";
  }
  // Text and colour codes hold no NUL; a few may be noise, many are not.
  const auto nulBytes = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0'));
  forecast.manyNulBytes = nulBytes >= 16 && nulBytes * 16 >= head.size();
}

struct Converted {
  FilterOutcome outcome;
  CountingSink sink;
  bool drained = false;
  // The start of the source, as far as it was read.
  std::string start;
};

void Convert(ChunkSource& source, std::size_t chunkSize, std::uint64_t size,
             std::string_view letters, Converted& into) {
  TextReader reader(source, chunkSize);
  TextWriter writer(into.sink, ChunkSizeForResultOf(size));
  into.outcome = WriteScreenLayout(reader, writer, letters);
  writer.Close();
  into.drained = reader.Exhausted();
}

// Where the copy ended and what the filter dropped, from how it went.
void NoteTheEnd(const Converted& converted, ScreenForecast& forecast) {
  const FilterOutcome& outcome = converted.outcome;
  const std::uint64_t filtered = outcome.filteredBlocks * BlockSize;
  CopyEnd& end = forecast.end;
  if (outcome.markerInBlock) {
    const std::uint64_t markerAt = filtered - BlockSize + *outcome.markerInBlock;
    forecast.codesDropped = markerAt - outcome.filteredBytesKept;
    end = {CopyEnd::Kind::Marker, true, markerAt};
    return;
  }
  forecast.codesDropped = filtered - outcome.filteredBytesKept;
  if (outcome.tailStoppedAt13) {
    end = {CopyEnd::Kind::FirstInLast, outcome.tailStoppedAtMarker, filtered + outcome.tailCopied};
  } else if (!converted.drained) {
    end = {CopyEnd::Kind::EndByte, false, filtered + outcome.tailFromSource};
  } else {
    end = {CopyEnd::Kind::EndOfFile, false, forecast.sourceBytes};
  }
}

// The source read once with the run's filter, and what that shows.
std::optional<Converted> ForecastOf(ChunkSource& source, std::size_t chunkSize, std::uint64_t size,
                                    std::string_view letters, ScreenForecast& forecast) {
  forecast.sourceBytes = size;
  std::optional<Converted> converted(std::in_place);
  WatchingSource reading(source);
  try {
    Convert(reading, chunkSize, size, letters, *converted);
  } catch (const Stop&) {
    return std::nullopt;
  }
  converted->start = reading.Start();
  forecast.destinationBytes = converted->sink.Count();
  NoteTheEnd(*converted, forecast);
  if (reading.SplitMarker() && *reading.SplitMarker() < forecast.end.offset) {
    forecast.markerAcrossBlocks = reading.SplitMarker();
  }
  return converted;
}

std::uint64_t LeadingCodesOf(std::string_view letters) {
  return static_cast<std::uint64_t>(
      std::count_if(OptionMeanings.begin(), OptionMeanings.end(), [&](const OptionMeaning& option) {
        return option.leadingCode != 0 && IsOptionSet(letters, option.position);
      }));
}

// The first run's result is the leading codes, the content and, with
// letter 4, a marker and a line end. A second run gives the same bytes
// exactly when its filter drops the leading codes alone and its copy ends
// where the first run's content did; what it does instead is the cause.
SecondRunChange WhyTheSecondRunDiffers(const ScreenForecast& second, std::string_view letters) {
  const bool addsMarker = IsOptionSet(letters, OptEndMarker);
  // The marker and the line end that letter 4 adds.
  constexpr std::uint64_t AddedEnd = 4;
  const std::uint64_t contentEnd = second.sourceBytes - (addsMarker ? AddedEnd : 0);
  if (addsMarker && second.end.kind == CopyEnd::Kind::EndOfFile) {
    return {SecondRunChange::Cause::AddedMarkerAcrossBlocks,
            0,
            {CopyEnd::Kind::EndOfFile, false, contentEnd}};
  }
  if (second.end.offset < contentEnd) {
    return {SecondRunChange::Cause::EndsEarlier, 0, second.end};
  }
  const std::uint64_t leading = LeadingCodesOf(letters);
  if (leading > 0 && second.codesDropped == 0) {
    return {SecondRunChange::Cause::LeadingCodesKept, 0, second.end};
  }
  return {SecondRunChange::Cause::CodesLeftInTheLastBlock, second.codesDropped - leading,
          second.end};
}

// The first run's result less a record at its end, as a second run with
// --strip-sauce reads it; nothing when it ends in none.
std::optional<std::uint64_t> SizeWithoutARecord(const std::vector<unsigned char>& result) {
  const std::size_t tailSize = std::min(result.size(), SauceTailSize);
  const std::string_view tail(
      reinterpret_cast<const char*>(result.data()) + result.size() - tailSize, tailSize);
  const std::optional<SauceRecord> record = FindSauceRecord(tail, result.size());
  return record ? std::optional<std::uint64_t>(record->contentSize) : std::nullopt;
}

void ConvertASecondTime(const CountingSink& first, std::string_view letters, bool stripSauce,
                        ScreenForecast& forecast) {
  const std::vector<unsigned char>& result = first.Kept();
  const std::optional<std::uint64_t> withoutRecord =
      stripSauce ? SizeWithoutARecord(result) : std::nullopt;
  const std::uint64_t read = withoutRecord.value_or(result.size());
  ScreenForecast second;
  MemoryChunkSource again(
      std::span<const unsigned char>(result).first(static_cast<std::size_t>(read)));
  const std::optional<Converted> converted =
      ForecastOf(again, LargeChunkSize, read, letters, second);
  if (!converted) {
    return;
  }
  forecast.secondRunBytes = converted->sink.Count();
  if (converted->sink.Kept() != result) {
    forecast.secondRunChange =
        withoutRecord ? SecondRunChange{SecondRunChange::Cause::RecordLeftOut, 0, second.end}
                      : WhyTheSecondRunDiffers(second, letters);
  }
}

// The record at the file's end, read apart: the copy may stop long before.
void LookForASauceRecord(const FoundBytes& source, ScreenForecast& forecast) {
  if (!source.readLast) {
    return;
  }
  const std::optional<std::string> tail = source.readLast(SauceTailSize);
  if (!tail) {
    return;
  }
  forecast.sauce = FindSauceRecord(*tail, source.size);
  if (!forecast.sauce) {
    return;
  }
  const std::uint64_t start = forecast.sauce->contentSize;
  forecast.sauceBytesKept = forecast.end.offset > start ? forecast.end.offset - start : 0;
}

} // namespace

std::uint64_t ScreenForecast::BytesAfterTheEnd() const {
  if (end.kind == CopyEnd::Kind::EndOfFile) {
    return 0;
  }
  const std::uint64_t ending = end.isMarker ? 2 : 1;
  return sourceBytes - std::min(sourceBytes, end.offset + ending);
}

std::optional<ScreenForecast> ForecastScreen(FoundBytes source, std::string_view letters,
                                             bool inPlace, bool stripSauce) {
  ScreenForecast forecast;
  const std::optional<Converted> first =
      ForecastOf(*source.source, source.chunkSize, source.size, letters, forecast);
  if (!first) {
    return std::nullopt;
  }
  LookForASauceRecord(source, forecast);
  // An art editor's record holds NUL bytes of its own, which say nothing
  // of the screen before it.
  const std::string_view start = first->start;
  LookAtTheStart(forecast.sauce ? start.substr(0, std::min<std::uint64_t>(
                                                      start.size(), forecast.sauce->contentSize))
                                : start,
                 forecast);
  if (inPlace && first->sink.KeptAll()) {
    ConvertASecondTime(first->sink, letters, stripSauce, forecast);
  }
  if (first->sink.KeptAll()) {
    forecast.result = first->sink.Kept();
  }
  return forecast;
}

} // namespace qn
