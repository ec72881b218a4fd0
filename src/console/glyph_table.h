#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qn {

// How each byte's code page 437 glyph is written in the output's character
// set, so that a terminal or log shows only what it can show.
class GlyphTable {
public:
  // UTF-8 has every glyph.
  static GlyphTable Utf8();
  // Any other character set the C library's iconv knows: each glyph as the
  // set has it, or its nearest transliteration, else "?". The box edges
  // are "+", "=" and "|", which every set has.
  static GlyphTable ForCharacterSet(const std::string& codeset);
  // The character set of the locale (LC_CTYPE) the program runs in.
  static GlyphTable ForLocale();

  std::string_view Of(unsigned char code) const { return glyphs_[code]; }

private:
  std::array<std::string, 256> glyphs_;
};

} // namespace qn
