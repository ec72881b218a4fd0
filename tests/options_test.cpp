#include <gtest/gtest.h>

#include <string>

#include "convert/option_letters.h"
#include "convert/temp_name.h"

namespace qn {
namespace {

struct LettersCase {
  const char* letters;
  const char* expectedSet; // the set positions, as digits
};

// Collects the positions found set as digits. "xYjyY" gives "245": other letters set nothing but
// still take up a position, as the spaces do in "1 Y t".
TEST(OptionLetters, OnlyUpperOrLowerCaseYSetsAPosition) {
  for (const LettersCase& c :
       {LettersCase{"", ""}, LettersCase{"yN", "1"}, LettersCase{"NNNYN", "4"},
        LettersCase{"YYYYY", "12345"}, LettersCase{"yyyyy", "12345"}, LettersCase{"ny", "2"},
        LettersCase{"NNNNY", "5"}, LettersCase{"xYjyY", "245"}, LettersCase{"1 Y t", "3"}}) {
    std::string set;
    for (const OptionPosition position :
         {OptLeadFF, OptLeadETX, OptLeadSTX, OptEndMarker, OptDeleteSource}) {
      if (IsOptionSet(c.letters, position)) {
        set += std::to_string(static_cast<int>(position));
      }
    }
    EXPECT_EQ(set, c.expectedSet) << '"' << c.letters << '"';
  }
}

// The run gives it the last component of the screen's name (the temporary
// file lies beside the screen): a backslash there is a byte like any other.
TEST(TempName, EndsAfterTheFirstDotOfTheLastComponent) {
  struct NameCase {
    std::string dest;
    std::string temp;
  };
  for (const NameCase& c :
       {NameCase{"MENU.SCR", "MENU.000"}, NameCase{"NEWS", "000"}, NameCase{"NEWS.", "NEWS.000"},
        NameCase{"C:\\SCREENS.OLD\\MENU.SCR", "C:\\SCREENS.000"}, NameCase{"..\\MENU.SCR", ".000"},
        NameCase{".MENU", ".000"}, NameCase{"menu.ans.bak", "menu.000"}, NameCase{"", "000"}}) {
    EXPECT_EQ(TempNameFor(c.dest), c.temp) << c.dest;
  }
}

// 62 letters and ".000" would make 66 characters, so two zeros are cut off. 63 letters and the dot
// fill all 64 and leave no room for a zero.
TEST(TempName, IsCutTo64Characters) {
  const std::string longName = std::string(62, 'a') + ".SCR";
  EXPECT_EQ(TempNameFor(longName), std::string(62, 'a') + ".0");
  const std::string dotLast = std::string(63, 'b') + ".";
  EXPECT_EQ(TempNameFor(dotLast), dotLast);
}

} // namespace
} // namespace qn
