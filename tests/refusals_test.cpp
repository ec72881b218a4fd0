#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "convert/refusals.h"

// The table that words every refusal of the plan: the tests through the
// program compare the words of the refusals they make happen; these hold
// every row, made to happen or not, to what a user needs of its words.
namespace qn::testing {
namespace {

std::size_t IndexOf(Refusal refusal) {
  return static_cast<std::size_t>(refusal);
}

// The row's refusal with each of its names filled by `name`, or by the
// name's own label in angle brackets where `name` is empty.
Refused FilledIn(const RefusalRow& row, const std::string& name = {}) {
  Refused refused{row.refusal};
  for (const std::string_view label : row.names) {
    if (!label.empty()) {
      refused.names.push_back(name.empty() ? "<" + std::string(label) + ">" : name);
    }
  }
  return refused;
}

TEST(RefusalTable, HoldsOneRowForEveryRefusal) {
  std::vector<int> rows(IndexOf(Refusal::Count), 0);
  for (const RefusalRow& row : RefusalRows()) {
    ASSERT_LT(IndexOf(row.refusal), rows.size()) << row.words;
    ++rows[IndexOf(row.refusal)];
  }
  for (std::size_t refusal = 0; refusal < rows.size(); ++refusal) {
    EXPECT_EQ(rows[refusal], 1) << "Refusal number " << refusal;
  }
}

TEST(RefusalTable, WordsEachRefusalWithEachOfItsNames) {
  for (const RefusalRow& row : RefusalRows()) {
    const Refused refused = FilledIn(row);
    const Stop stop = StopOf(refused);
    EXPECT_FALSE(stop.reason.empty()) << "Refusal number " << IndexOf(row.refusal);
    for (const std::string& name : refused.names) {
      EXPECT_NE(stop.reason.find(name), std::string::npos) << name << " in: " << row.words;
    }
    // A place in the words that names nothing the row has.
    EXPECT_EQ(stop.reason.find_first_of("{}"), std::string::npos) << stop.reason;
  }
}

TEST(RefusalTable, GivesNoTwoRefusalsTheSameWords) {
  std::map<std::string, std::string_view> said;
  for (const RefusalRow& row : RefusalRows()) {
    const auto [earlier, first] = said.emplace(StopOf(FilledIn(row, "X")).reason, row.words);
    EXPECT_TRUE(first) << row.words << "\nsays what this says:\n" << earlier->second;
  }
}

} // namespace
} // namespace qn::testing
