#include "console/box_fitting.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "console/box_frame.h"

namespace qn {

namespace {

constexpr unsigned char Blank = 0x20;

bool IsBoxEdge(unsigned char left, unsigned char right) {
  return (left == BoxTopLeft && right == BoxTopRight) ||
         (left == BoxBottomLeft && right == BoxBottomRight);
}

bool IsFramedRow(const GlyphLine& line) {
  return line.size() == BoxWidth && line.front() == BoxVertical && line.back() == BoxVertical;
}

// A width the box does not fill on its own, and that still has room for
// the frame and something inside it.
bool NeedsFitting(int width) {
  return width >= 3 && static_cast<std::size_t>(width) < BoxWidth;
}

// Where a text row's words begin and end, without the blanks around them.
struct WordsOfRow {
  GlyphLine::const_iterator first;
  GlyphLine::const_iterator last;
  std::size_t Length() const { return static_cast<std::size_t>(last - first); }
};

WordsOfRow WordsOf(const GlyphLine& row) {
  const auto inside = row.begin() + 1;
  const auto end = row.end() - 1;
  const auto first = std::find_if(inside, end, [](unsigned char c) { return c != Blank; });
  auto last = end;
  while (last > first && *(last - 1) == Blank) {
    --last;
  }
  return {first, last};
}

// Fills rows of the given room with the words of a paragraph, one after
// the other, each after as many blanks as stood before it in its row (one
// where the paragraph went on from the row above).
class WordWrap {
public:
  explicit WordWrap(std::size_t room) : room_(room) {}

  void Add(GlyphLine::const_iterator first, GlyphLine::const_iterator last, std::size_t gap) {
    const auto length = static_cast<std::size_t>(last - first);
    if (!current_.empty() && current_.size() + gap + length <= room_) {
      current_.insert(current_.end(), gap, Blank);
      current_.insert(current_.end(), first, last);
      return;
    }
    EndRow();
    // A word wider than the room goes on over as many rows as it needs.
    while (static_cast<std::size_t>(last - first) > room_) {
      const auto through = first + static_cast<std::ptrdiff_t>(room_);
      current_.assign(first, through);
      EndRow();
      first = through;
    }
    current_.assign(first, last);
  }

  std::vector<GlyphLine> Rows() {
    EndRow();
    return std::move(rows_);
  }

private:
  void EndRow() {
    if (!current_.empty()) {
      rows_.push_back(std::move(current_));
      current_.clear();
    }
  }

  std::size_t room_;
  GlyphLine current_;
  std::vector<GlyphLine> rows_;
};

} // namespace

bool IsBoxLine(const GlyphLine& line) {
  return line.size() == BoxWidth && (IsBoxEdge(line.front(), line.back()) || IsFramedRow(line));
}

bool IsBoxTextRow(const GlyphLine& line) {
  return IsFramedRow(line) &&
         std::any_of(line.begin() + 1, line.end() - 1, [](unsigned char c) { return c != Blank; });
}

GlyphLine FitBoxLine(const GlyphLine& line, int width) {
  if (!NeedsFitting(width) || !IsBoxLine(line)) {
    return line;
  }
  const std::size_t inside = static_cast<std::size_t>(width) - 2;
  if (IsBoxEdge(line.front(), line.back())) {
    GlyphLine edge(inside + 2, BoxHorizontal);
    edge.front() = line.front();
    edge.back() = line.back();
    return edge;
  }
  // A text row keeps its words: the blanks around them give way first.
  auto first = line.begin() + 1;
  auto last = line.end() - 1;
  while (last > first && *(last - 1) == Blank) {
    --last;
  }
  while (first<last&& static_cast<std::size_t>(last - first)> inside && *first == Blank) {
    ++first;
  }
  GlyphLine row(inside + 2, Blank);
  row.front() = BoxVertical;
  row.back() = BoxVertical;
  std::copy(first, first + std::min(last - first, static_cast<std::ptrdiff_t>(inside)),
            row.begin() + 1);
  return row;
}

std::vector<GlyphLine> FitBoxText(const std::vector<GlyphLine>& rows, int width) {
  std::vector<GlyphLine> fitted;
  const std::size_t inside = NeedsFitting(width) ? static_cast<std::size_t>(width) - 2 : 0;
  const bool everyRowFits = std::all_of(rows.begin(), rows.end(), [&](const GlyphLine& row) {
    return !IsBoxTextRow(row) || WordsOf(row).Length() <= inside;
  });
  if (!NeedsFitting(width) || everyRowFits ||
      !std::all_of(rows.begin(), rows.end(), IsBoxTextRow)) {
    std::transform(rows.begin(), rows.end(), std::back_inserter(fitted),
                   [&](const GlyphLine& row) { return FitBoxLine(row, width); });
    return fitted;
  }
  // The box's margin before the words, where there is room for one.
  const bool margin = *(rows.front().begin() + 1) == Blank && inside > 2;
  WordWrap wrap(inside - (margin ? 1 : 0));
  for (const GlyphLine& row : rows) {
    const WordsOfRow words = WordsOf(row);
    std::size_t gap = 1;
    for (auto at = words.first; at < words.last;) {
      const auto end = std::find(at, words.last, Blank);
      wrap.Add(at, end, gap);
      at = std::find_if(end, words.last, [](unsigned char c) { return c != Blank; });
      gap = static_cast<std::size_t>(at - end);
    }
  }
  for (const GlyphLine& text : wrap.Rows()) {
    GlyphLine row(inside + 2, Blank);
    row.front() = BoxVertical;
    row.back() = BoxVertical;
    std::copy(text.begin(), text.end(), row.begin() + (margin ? 2 : 1));
    fitted.push_back(std::move(row));
  }
  return fitted;
}

} // namespace qn
