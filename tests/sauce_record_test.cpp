#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "convert/sauce_record.h"

namespace qn {
namespace {

// A field as an editor writes it: the text, then padding to its width.
std::string Field(const std::string& text, std::size_t width, char pad = ' ') {
  std::string field = text.substr(0, width);
  field.resize(width, pad);
  return field;
}

// A record with the fields the check names, a count of comment lines and the
// rest of its binary fields set to bytes that look like nothing else.
std::string Record(const std::string& title, const std::string& author, const std::string& group,
                   unsigned char commentLines = 0) {
  std::string record = "SAUCE00" + title + author + group;
  record += "20261222";                     // date
  record += std::string("\x10\x27\0\0", 4); // file size
  record += "\x01\x01";                     // data type, file type
  record += std::string("\x50\0\x19\0\0\0\0\0", 8);
  record.push_back(static_cast<char>(commentLines));
  record.push_back('\x01'); // flags
  record += std::string(22, '\0');
  return record;
}

std::string PlainRecord(unsigned char commentLines = 0) {
  return Record(Field("Main menu", 35), Field("sysop", 20), Field("ACiD", 20), commentLines);
}

std::string Comments(int lines) {
  std::string block = "COMNT";
  for (int line = 0; line < lines; ++line) {
    block += Field("comment line " + std::to_string(line + 1), 64);
  }
  return block;
}

const std::string Text = std::string(300, 'a') + "\x1b[0m\r\n";

struct SauceCase {
  const char* name;
  std::string file;
  // Nothing: no record is to be found.
  std::optional<std::uint64_t> contentSize;
  std::string title = "Main menu";
  std::string author = "sysop";
  std::string group = "ACiD";
  int commentLines = 0;
  bool commentBlockFound = false;
  bool endOfTextFound = true;
};

void PrintTo(const SauceCase& c, std::ostream* out) {
  *out << c.name;
}

class SauceRecordOf : public ::testing::TestWithParam<SauceCase> {};

TEST_P(SauceRecordOf, TheFilesTail) {
  const SauceCase& c = GetParam();
  ASSERT_TRUE(c.file.size() < SauceTailSize) << "the case hands the whole file as its tail";
  const std::optional<SauceRecord> found = FindSauceRecord(c.file, c.file.size());
  ASSERT_EQ(found.has_value(), c.contentSize.has_value());
  if (!found) {
    return;
  }
  EXPECT_EQ(found->contentSize, *c.contentSize);
  EXPECT_EQ(found->title, c.title);
  EXPECT_EQ(found->author, c.author);
  EXPECT_EQ(found->group, c.group);
  EXPECT_EQ(found->commentLines, c.commentLines);
  EXPECT_EQ(found->commentBlockFound, c.commentBlockFound);
  EXPECT_EQ(found->endOfTextFound, c.endOfTextFound);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SauceRecordOf,
    ::testing::Values(
        SauceCase{"TextThenEndByteThenRecord", Text + "\x1a" + PlainRecord(), Text.size()},
        SauceCase{"NoEndByteBeforeTheRecord", Text + PlainRecord(), Text.size(), "Main menu",
                  "sysop", "ACiD", 0, false, false},
        // The 0x1A must stand right before the record: one earlier is text.
        SauceCase{"EndByteOneBeforeIsText", Text + "\x1a" + "x" + PlainRecord(), Text.size() + 2,
                  "Main menu", "sysop", "ACiD", 0, false, false},
        SauceCase{"WithTwoCommentLines", Text + "\x1a" + Comments(2) + PlainRecord(2), Text.size(),
                  "Main menu", "sysop", "ACiD", 2, true},
        SauceCase{"CommentsWithoutTheEndByte", Text + Comments(1) + PlainRecord(1), Text.size(),
                  "Main menu", "sysop", "ACiD", 1, true, false},
        // The count puts the block one line further back than it stands:
        // the block is not taken, and the byte before the record is a
        // comment's, so no 0x1A either.
        SauceCase{"CommentBlockNotWhereTheCountPutsIt",
                  Text + "\x1a" + Comments(1) + PlainRecord(2), Text.size() + 1 + 5 + 64,
                  "Main menu", "sysop", "ACiD", 2, false, false},
        SauceCase{"CountedCommentsThatAreNotThere", Text + "\x1a" + PlainRecord(3), Text.size(),
                  "Main menu", "sysop", "ACiD", 3, false, true},
        // A count larger than the file: no block can stand there.
        SauceCase{"CountReachingBeforeTheFile", "\x1a" + PlainRecord(200), 0, "Main menu", "sysop",
                  "ACiD", 200, false, true},
        SauceCase{"TheRecordAlone", PlainRecord(), 0, "Main menu", "sysop", "ACiD", 0, false,
                  false},
        SauceCase{"PaddedWithNulBytes",
                  Text + "\x1a" +
                      Record(Field("Main menu", 35, '\0'), Field("sysop", 20, '\0'),
                             Field("ACiD", 20, '\0')),
                  Text.size()},
        SauceCase{"BlanksThenNulBytes",
                  Text + "\x1a" +
                      Record(Field("Main menu  ", 35, '\0'), Field("sysop", 20),
                             Field(std::string("ACiD \0 ", 7), 20, '\0')),
                  Text.size()},
        // A NUL ends a field: what a careless writer leaves after it is no
        // part of it.
        SauceCase{"NulThenLeftovers",
                  Text + "\x1a" +
                      Record(Field(std::string("Main menu\0old title", 19), 35),
                             Field(std::string("sysop\0\x7f\x01", 8), 20), Field("ACiD", 20)),
                  Text.size()},
        SauceCase{"BlanksInsideAFieldStay",
                  Text + "\x1a" +
                      Record(Field("  The  main  menu", 35), Field("sysop", 20), Field("", 20)),
                  Text.size(), "  The  main  menu", "sysop", ""},
        SauceCase{"FieldsFilledToTheirWidth",
                  Text + "\x1a" +
                      Record(std::string(35, 'T'), std::string(20, 'A'), std::string(20, 'G')),
                  Text.size(), std::string(35, 'T'), std::string(20, 'A'), std::string(20, 'G')},
        SauceCase{"NoSignature", Text + "\x1a" + "SAUCE01" + PlainRecord().substr(7), std::nullopt},
        SauceCase{"SignatureNotAtTheLast128Bytes", Text + "\x1a" + PlainRecord() + "\r\n",
                  std::nullopt},
        SauceCase{"ShorterThanARecord", PlainRecord().substr(0, 127), std::nullopt},
        SauceCase{"Empty", "", std::nullopt}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The caller hands the file's last bytes, not the whole file: the sizes are
// counted from the file's own.
TEST(SauceRecord, IsFoundInTheTailOfALargerFile) {
  const std::string tail =
      std::string(SauceTailSize - 1 - 5 - 64 - 128, 'x') + "\x1a" + Comments(1) + PlainRecord(1);
  ASSERT_EQ(tail.size(), SauceTailSize);
  const std::uint64_t fileSize = 5'000'000;
  const std::optional<SauceRecord> found = FindSauceRecord(tail, fileSize);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->contentSize, fileSize - 1 - 5 - 64 - 128);
  EXPECT_TRUE(found->commentBlockFound);

  // The most the record can take: 255 comment lines, and the 0x1A.
  const std::string fullest = "\x1a" + Comments(255) + PlainRecord(255);
  ASSERT_EQ(fullest.size(), SauceTailSize);
  const std::optional<SauceRecord> most = FindSauceRecord(fullest, fileSize);
  ASSERT_TRUE(most.has_value());
  EXPECT_EQ(most->contentSize, fileSize - SauceTailSize);
  EXPECT_TRUE(most->commentBlockFound);
  EXPECT_TRUE(most->endOfTextFound);
}

// Less of the file than the record may take would hide a comment block
// that is there: such a tail is refused rather than misread.
TEST(SauceRecord, ATailShorterThanTheRecordMayTakeIsRefused) {
  const std::string file = Text + "\x1a" + Comments(2) + PlainRecord(2);
  const std::string tail = file.substr(file.size() - 128 - 64);
  EXPECT_FALSE(FindSauceRecord(tail, file.size()).has_value());
  EXPECT_FALSE(FindSauceRecord(file, file.size() - 1).has_value());
  EXPECT_TRUE(FindSauceRecord(file, file.size()).has_value());
}

} // namespace
} // namespace qn
