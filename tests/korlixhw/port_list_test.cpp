// The one syntax of a port list, as an administrator writes one into
// Parameters\Ports or /etc/korlix/ports and a user types one after --ports.

#include <korlix/korlixhw/port_list.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace korlix::korlixhw {
namespace {

// Copies the list's spans into a vector so EXPECT_EQ can compare them, in order, with an expected
// vector.
std::vector<PortSpan> spans_of(const PortList& list) { return {list.spans().begin(), list.spans().end()}; }

// Each case parses one text into a list already holding 0x60. A refused text must add nothing at
// all and name its faulty item, as "100" for "0x378,100", where the 0x378 before it is not kept
// either.
TEST(PortListText, TakesEveryWayOfWritingItAndRefusesAnythingElseWhole) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    std::string_view text;
    ListProblem problem;
    std::string_view item;  // the item at fault
    std::vector<PortSpan> spans;
    // Whether list.all() must be true afterwards. Only the "ALL" case sets it, and that case
    // expects no spans beyond 0x60.
    bool all = false;
  } const cases[] = {
      {"a range", "0x300-0x31F", ListProblem::none, "", {{0x300, 0x31F}}},
      {"h for hex, blanks round the dash", "300h - 31fh", ListProblem::none, "", {{0x300, 0x31F}}},
      {"commas, blanks and new lines alike", "0x378,0x379 0x37A\n0x3BC\t0x3BD\r\n", ListProblem::none, "",
       {{0x378, 0x37A}, {0x3BC, 0x3BD}}},
      {"a REG_MULTI_SZ's NULs", "0x378\0" "0xD010-0xD017\0\0"sv, ListProblem::none, "", {{0x378, 0x378}, {0xD010, 0xD017}}},
      {"comments to the end of the line", "# LPT1\n0x378 # data\n#0x64\n", ListProblem::none, "", {{0x378, 0x378}}},
      {"overlapping and touching ranges merge", "0x300-0x310,0x308-0x320,0x321", ListProblem::none, "",
       {{0x300, 0x321}}},
      {"every port", "ALL", ListProblem::none, "", {}, true},
      {"the last port", "0xFFFF", ListProblem::none, "", {{0xFFFF, 0xFFFF}}},
      {"a bare number could be read in either base", "0x378,100", ListProblem::not_a_port, "100", {}},
      {"a bare range likewise", "300-31f", ListProblem::not_a_port, "300-31f", {}},
      {"a range without its end", "0x300-", ListProblem::not_a_port, "0x300-", {}},
      {"a range without its start", "-0x300", ListProblem::not_a_port, "-0x300", {}},
      {"a dash too many", "0x300--0x310", ListProblem::not_a_port, "0x300--0x310", {}},
      {"beyond the I/O space", "0x10000", ListProblem::not_a_port, "0x10000", {}},
      {"a name", "0x378,lpt1", ListProblem::not_a_port, "lpt1", {}},
      {"a range backwards", "0x310-0x300", ListProblem::ends_before_start, "0x310-0x300", {}},
      {"nothing but comments", "# none yet\n", ListProblem::nothing_listed, "", {}},
      {"nothing at all", ",, \n", ListProblem::nothing_listed, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortList list;
    list.add(PortSpan{0x60, 0x60});  // what was there before stays, whatever the text
    const ListParse parse = parse_port_list(c.text, list);
    EXPECT_EQ(parse.problem, c.problem);
    EXPECT_EQ(parse.item, c.item);
    std::vector<PortSpan> expected{{0x60, 0x60}};
    // Only a clean parse adds spans, and 0x60 stays first since every case lists ports above it.
    if (c.problem == ListProblem::none) expected.insert(expected.end(), c.spans.begin(), c.spans.end());
    EXPECT_EQ(spans_of(list), expected);
    EXPECT_EQ(list.all(), c.all);
  }
}

TEST(PortListText, BoundsHowManySeparateRangesAndKeepsWhatWasThere) {
  std::string text;
  // Digits written in decimal after "0x" are read as hex, so i = 0 gives 0x1000, i = 4 gives
  // 0x1008 and i = 5 gives 0x1010. No two touch, so none merge. The expected item, 0x1128, is the
  // one written for i = 64, the last, so the test holds only while kMaxSpans is 64.
  for (unsigned i = 0; i <= PortList::kMaxSpans; ++i) text += "0x" + std::to_string(1000 + 2 * i) + " ";
  PortList list;
  const ListParse parse = parse_port_list(text, list);
  EXPECT_EQ(parse.problem, ListProblem::too_many_ranges);
  EXPECT_EQ(parse.item, "0x1128");
  // The refused text keeps none of the ranges before its faulty item.
  EXPECT_TRUE(list.empty());
}

TEST(PortListReach, AnAccessMustLieWhollyInsideOneRange) {
  PortList list;
  ASSERT_EQ(parse_port_list("0x378-0x37A, 0x37C, 0xFFFE-0xFFFF", list).problem, ListProblem::none);
  struct Case {
    std::uint16_t port;
    std::uint32_t count;
    bool allowed;
  } const cases[] = {
      {0x378, 1, true},  {0x378, 3, true},   {0x379, 4, false}, {0x377, 2, false}, {0x37B, 1, false},
      {0x37C, 1, true},  {0x37A, 3, false},  {0x378, 0, false}, {0xFFFE, 2, true}, {0xFFFF, 2, false},
      {0x0000, 1, false},
  };
  // 0x379 with 4 reaches 0x37C across the unlisted 0x37B, so it fails though both ends are listed.
  // 0xFFFF with 2 runs past the port space, and a count of 0 is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(list.allows(c.port, c.count), c.allowed) << c.count;
  }
  // With every port allowed, an access still fails when it runs past 0xFFFF.
  list.allow_all();
  EXPECT_TRUE(list.allows(0x80, 4));
  EXPECT_FALSE(list.allows(0xFFFF, 2));
}

}  // namespace
}  // namespace korlix::korlixhw
