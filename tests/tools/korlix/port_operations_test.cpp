/*
 * Drives parse_port_operations, which reads "get width port" and "set width port value" groups,
 * and parse_fifo_operations, which reads "read width port count file" and "write width port file"
 * groups. Both return an OperationsResult that holds the operations in order or an error text. The
 * widths b, w and l stand for 1, 2 and 4 bytes. The tests check the parsed fields, the limits on
 * ports, values and counts, and the exact wording of each refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port_operations.h"

namespace korlix::cli {
namespace {

using Words = std::vector<std::string>;

TEST(PortOperations, ParsesGetAndSetInOrder) {
  // The three ports use all three spellings the parser accepts here: 0x70, 378h and 0xFFFF. Width
  // w gives 2 and l gives 4.
  const OperationsResult r = parse_port_operations(Words{"set", "b", "0x70", "9", "get", "w", "378h", "get", "l", "0xFFFF"});
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.operations.size(), 3u);
  EXPECT_EQ(r.operations[0].kind, PortOperation::Kind::set);
  EXPECT_EQ(r.operations[0].port, 0x70);
  EXPECT_EQ(r.operations[0].value, 9u);
  EXPECT_EQ(r.operations[1].width, 2u);
  EXPECT_EQ(r.operations[1].port, 0x378);
  EXPECT_EQ(r.operations[2].width, 4u);
  EXPECT_EQ(r.operations[2].port, 0xFFFF);
}

TEST(PortOperations, RefusesWhatDoesNotFit) {
  // Ports above 0xFFFF, values wider than their width (256 in a byte, 0x10000 in a word) and
  // negative numbers are refused. A single-digit port such as "1" is accepted, but "100" and
  // "65535" are not.
  const std::vector<Words> bad = {{},
                                  {"get"},
                                  {"get", "q", "1"},
                                  {"get", "b", "0x10000"},
                                  {"set", "b", "1", "256"},
                                  // A port of more than one digit without its base.
                                  {"get", "b", "100"},
                                  {"get", "l", "65535"},
                                  {"set", "w", "1", "0x10000"},
                                  {"set", "l", "1", "0x100000000"},
                                  {"peek", "b", "1"},
                                  {"get", "b", "0x"},
                                  {"get", "b", "-1"}};
  for (const Words& words : bad) {
    // An empty word list has no first word to name the trace, so it gets a placeholder.
    SCOPED_TRACE(words.empty() ? std::string("(nothing)") : words[0]);
    EXPECT_FALSE(parse_port_operations(words).error.empty());
  }
}

TEST(FifoOperations, ReadAndWrite) {
  // 65535 is the largest count a read accepts, and "-" is taken as a file name like any other.
  const OperationsResult r = parse_fifo_operations(Words{"write", "w", "0x300", "in.bin", "read", "b", "0x300", "65535", "-"});
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.operations.size(), 2u);
  EXPECT_EQ(r.operations[0].kind, PortOperation::Kind::fifo_write);
  EXPECT_EQ(r.operations[0].file, "in.bin");
  EXPECT_EQ(r.operations[1].value, 65535u);
  EXPECT_EQ(r.operations[1].file, "-");
  // Fifo operations refuse width l and a count of 65536. A write needs its file.
  EXPECT_FALSE(parse_fifo_operations(Words{"read", "l", "1", "2", "f"}).error.empty());
  EXPECT_FALSE(parse_fifo_operations(Words{"read", "b", "1", "65536", "f"}).error.empty());
  EXPECT_FALSE(parse_fifo_operations(Words{"write", "b", "1"}).error.empty());
}

// What korlix prints for a malformed list, word for word: scripts and
// people read these.
TEST(OperationLists, SayWhatIsWrongInTheirOwnWords) {
  struct Case {
    bool fifo;
    Words words;
    const char* error;
  };
  // Each message is compared word for word, including the quoted word that was refused.
  const Case cases[] = {
      {false, {}, "nothing to do"},
      {false, {"peek", "b", "1"}, "expected get or set, found 'peek'"},
      {false, {"set", "b", "1"}, "set needs a width, a port and a value"},
      {false, {"get", "b"}, "get needs a width and a port"},
      {false, {"get", "q", "1"}, "width must be b, w or l, not 'q'"},
      {false, {"set", "w", "0x1", "0x10000"}, "value '0x10000' does not fit 16 bits"},
      {true, {"poke", "b", "1"}, "expected read or write, found 'poke'"},
      {true, {"read", "b", "0x1", "2"}, "read needs a width, a port, a count and a file"},
      {true, {"write", "b", "0x1"}, "write needs a width, a port and a file"},
      {true, {"read", "l", "0x1", "2", "f"}, "width must be b or w, not 'l'"},
      {true, {"read", "b", "0x1", "65536", "f"}, "count must be 0 to 65535 elements, not '65536'"},
      {true, {"write", "b", "0x1", ""}, "the file name is empty"},
  };
  for (const Case& c : cases) {
    const OperationsResult r = c.fifo ? parse_fifo_operations(c.words) : parse_port_operations(c.words);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.operations.empty() || !r.error.empty());
  }
}

}  // namespace
}  // namespace korlix::cli
