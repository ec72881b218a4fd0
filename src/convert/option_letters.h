#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "convert/block_filter.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

// The five option letters of a job: what each means, and the destination
// that the first four frame.
namespace qn {

// Positions in a job's option letters, counted from 1.
enum OptionPosition : int {
  OptLeadFF = 1,
  OptLeadETX = 2,
  OptLeadSTX = 3,
  OptEndMarker = 4,
  OptDeleteSource = 5,
};

// A position is set by "Y" or "y"; any other letter, or a position past the
// end of the text, is not.
bool IsOptionSet(std::string_view optionLetters, OptionPosition position);

// The letters a job file is meant to hold: Y and N in either case. Any
// other counts as N.
bool IsOptionLetter(char letter);

// What each position does, in order; the leading codes are written in
// this order too.
struct OptionMeaning {
  OptionPosition position;
  // The code it puts in front of the content; 0 for the last two.
  unsigned char leadingCode;
  std::string_view words;
};

inline constexpr std::array<OptionMeaning, 5> OptionMeanings = {{
    {OptLeadFF, 0x0C, "form feed 0x0C first"},
    {OptLeadETX, 0x03, "then 0x03"},
    {OptLeadSTX, 0x02, "then 0x02"},
    {OptEndMarker, 0, "end marker 0x13 0x10 CR LF"},
    {OptDeleteSource, 0, "delete the source afterwards"},
}};

// Writes a whole destination: the leading codes the option letters ask for,
// the filtered content of the source, and the fresh end marker if asked. A
// failure to read stops the job only once every whole 128-byte block made
// before it has been handed on. `whenRead`, where given, is called once the
// content is read, before the marker: a stop it throws is taken as a read
// that fails there.
FilterOutcome WriteScreenLayout(TextReader& source, TextWriter& destination,
                                std::string_view letters,
                                const std::function<void()>& whenRead = {});

} // namespace qn
