#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/id_map.h"

// Which owners and groups a user namespace knows, from the text of its map
// as the kernel shows it: an id is unknown only when it reads as the
// overflow id and no range maps it, since on an ordinary host a file may
// belong to 65534 itself.
namespace qn::testing {
namespace {

struct MapCase {
  const char* name;
  const char* text;
  // Whether the text is a map at all; one that is not maps everything.
  bool isAMap;
  std::uint32_t overflow;
  std::uint32_t id;
  bool unmapped;
};

class UserNamespaceMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(UserNamespaceMap, KnowsAnIdUnlessItReadsAsTheOverflowIdOutsideEveryRange) {
  const MapCase& c = GetParam();
  const std::optional<std::vector<IdRange>> ranges = RangesOfMap(c.text);
  EXPECT_EQ(ranges.has_value(), c.isAMap);
  const IdMap map{ranges, c.overflow};
  EXPECT_EQ(IsUnmapped(c.id, map), c.unmapped);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, UserNamespaceMap,
    ::testing::Values(
        MapCase{"TheInitialNamespace", "         0          0 4294967295\n", true, 65534, 65534,
                false},
        MapCase{"RootAloneDoesNotKnowNobody", "         0          0          1\n", true, 65534,
                65534, true},
        MapCase{"RootAloneKnowsRoot", "0 0 1\n", true, 65534, 0, false},
        // Only the overflow id shows a file of an unknown owner.
        MapCase{"AnyOtherIdIsOneTheNamespaceShows", "0 0 1\n", true, 65534, 1000, false},
        MapCase{"ARangeEndsBeforeItsCount", "0 0 65534\n", true, 65534, 65534, true},
        MapCase{"ARangeHoldsItsLastId", "0 0 65535\n", true, 65534, 65534, false},
        MapCase{"ALaterLineMapsIt", "0 1000 1\n1 100000 65536\n", true, 65534, 65534, false},
        MapCase{"AnotherOverflowId", "0 0 1\n", true, 65533, 65534, false},
        MapCase{"TheOtherOverflowIdIsUnknown", "0 0 1\n", true, 65533, 65533, true},
        // A namespace whose map is not written yet maps nothing.
        MapCase{"AnEmptyMap", "", true, 65534, 65534, true},
        MapCase{"NoMapText", "zero 0 1\n", false, 65534, 65534, false},
        MapCase{"ALineCutShort", "0 0\n", false, 65534, 65534, false},
        MapCase{"MoreThanThreeNumbers", "0 0 1 1\n", false, 65534, 65534, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
