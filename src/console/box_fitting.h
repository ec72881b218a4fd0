#pragma once

#include <vector>

namespace qn {

// A line of the log as code page 437 codes.
using GlyphLine = std::vector<unsigned char>;

// A line of one of the run's boxes (box_frame.h): an edge, or a row of text
// (blank or not) between the frame's two glyphs, BoxWidth glyphs in all.
bool IsBoxLine(const GlyphLine& line);
// A box row with words in it.
bool IsBoxTextRow(const GlyphLine& line);

// A box line drawn to fit the width: an edge shortened, a text row's blanks
// giving way, those after its words first, and then its words cut. Any
// other line, and any width that holds the box, leaves it as it stands.
GlyphLine FitBoxLine(const GlyphLine& line, int width);

// Text rows that follow each other in a box, one paragraph, drawn to fit
// the width: each row as FitBoxLine draws it while every one of them fits
// without losing a word, else the paragraph's words wrapped anew, so that a
// narrow terminal still shows every one of them (a word wider than the
// width goes on over the next rows). Rows that are not text rows, and a
// width that holds the box, are left as they stand.
std::vector<GlyphLine> FitBoxText(const std::vector<GlyphLine>& rows, int width);

} // namespace qn
