#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "console/box_frame.h"

namespace qn {

inline constexpr std::string_view TitleRow =
    "            Quillon! v2.61 (OPEN HOUSE)  Screen Conversion Utility           ";

// The author, the board and the address are made up; the number is from the
// range kept free for fiction.
inline constexpr std::string_view CreditRow =
    "            Orrin Tallowby - Quillwork BBS - Brindlemoor Mill, NE            ";

inline constexpr std::string_view BlankRow =
    "                                                                             ";

inline constexpr std::array<std::string_view, 3> TitleBoxRows = {TitleRow, BlankRow, CreditRow};

inline constexpr std::array<std::string_view, 7> NoticeBoxRows = {
    TitleRow,
    BlankRow,
    " This utility is shareware: copy it and share it freely with other sysops.   ",
    " If it saves you time on your board and you would                            ",
    " like to assist Quillwork BBS, please write or call Orrin Tallowby,          ",
    " PO Box 0147, Brindlemoor Mill, NE 68999 - (402) 555-0147  2400 8 N 1        ",
    BlankRow,
};

// Each row fills the inside of the frame.
static_assert(std::ranges::all_of(TitleBoxRows, [](std::string_view row) {
  return row.size() == BoxInsideWidth;
}));
static_assert(std::ranges::all_of(NoticeBoxRows, [](std::string_view row) {
  return row.size() == BoxInsideWidth;
}));

} // namespace qn
