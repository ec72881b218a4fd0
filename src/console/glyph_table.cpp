#include "console/glyph_table.h"

#include <algorithm>
#include <cctype>
#include <iconv.h>
#include <langinfo.h>

#include "console/cp437.h"

namespace qn {

namespace {

bool IsUtf8(std::string codeset) {
  std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::erase(codeset, '-');
  return codeset == "utf8";
}

// The edges of the boxes the run draws, in ASCII.
char AsciiBoxEdge(unsigned char code) {
  switch (code) {
  case 0xC9: // top left
  case 0xBB: // top right
  case 0xC8: // bottom left
  case 0xBC: // bottom right
    return '+';
  case 0xCD: // horizontal
    return '=';
  case 0xBA: // vertical
    return '|';
  default:
    return '\0';
  }
}

// A converted glyph must still fill one cell of the screen, as one byte of
// the set ("!!" for a double exclamation mark would push the rest of the
// row along), and never be a control byte that a terminal would act on.
bool FillsOneCell(const std::string& glyph) {
  if (glyph.size() != 1) {
    return false;
  }
  const auto byte = static_cast<unsigned char>(glyph[0]);
  return byte >= 0x20 && byte != 0x7F;
}

std::string Converted(iconv_t converter, const std::string& utf8) {
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string in = utf8;
  std::array<char, 16> out{};
  char* inPointer = in.data();
  std::size_t inLeft = in.size();
  char* outPointer = out.data();
  std::size_t outLeft = out.size();
  if (::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) ==
          static_cast<std::size_t>(-1) ||
      inLeft != 0) {
    return {};
  }
  return std::string(out.data(), out.size() - outLeft);
}

} // namespace

GlyphTable GlyphTable::Utf8() {
  GlyphTable table;
  for (int code = 0; code < 256; ++code) {
    AppendCp437AsUtf8(table.glyphs_[static_cast<std::size_t>(code)],
                      static_cast<unsigned char>(code));
  }
  return table;
}

GlyphTable GlyphTable::ForCharacterSet(const std::string& codeset) {
  if (IsUtf8(codeset)) {
    return Utf8();
  }
  const GlyphTable utf8 = Utf8();
  GlyphTable table;
  const iconv_t converter = ::iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8");
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<unsigned char>(code);
    std::string& glyph = table.glyphs_[byte];
    if (const char edge = AsciiBoxEdge(byte)) {
      glyph.assign(1, edge);
      continue;
    }
    if (converter != reinterpret_cast<iconv_t>(-1)) {
      glyph = Converted(converter, std::string(utf8.Of(byte)));
    } else if (utf8.Of(byte).size() == 1) {
      glyph = std::string(utf8.Of(byte));
    }
    if (!FillsOneCell(glyph)) {
      glyph.assign(1, '?');
    }
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) {
    ::iconv_close(converter);
  }
  return table;
}

GlyphTable GlyphTable::ForLocale() {
  const char* codeset = ::nl_langinfo(CODESET);
  return ForCharacterSet(codeset != nullptr ? codeset : "ANSI_X3.4-1968");
}

} // namespace qn
