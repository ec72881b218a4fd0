#pragma once

#include <cstddef>

namespace qn {

// The frame of the run's boxes, in code page 437: the run draws its boxes
// with it, and the log knows a box line by it when it fits the boxes to a
// narrow terminal. A box line is the frame's two glyphs around the inside.
inline constexpr unsigned char BoxTopLeft = 201;
inline constexpr unsigned char BoxTopRight = 187;
inline constexpr unsigned char BoxBottomLeft = 200;
inline constexpr unsigned char BoxBottomRight = 188;
inline constexpr unsigned char BoxHorizontal = 205;
inline constexpr unsigned char BoxVertical = 186;

// Glyphs inside the frame, and a whole line with it.
inline constexpr std::size_t BoxInsideWidth = 77;
inline constexpr std::size_t BoxWidth = BoxInsideWidth + 2;

} // namespace qn
