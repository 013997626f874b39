/*
 * Tests the recorder that turns a parallel port's pin changes into a VCD waveform dump. A Rig
 * drives a port with nothing plugged in through its registers on a virtual clock, and a
 * PinWaveformRecorder built on that port starts its dump at the clock's time of building. drain()
 * writes the changes logged since the last drain, and finish() ends the dump and says whether it
 * is whole. parse() reads the text back as a VCD reader would, failing on what such a reader would
 * reject, and strobed_bytes() decodes the data lines at each strobe so a long run can be compared
 * byte for byte with what was sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <korlix/machine/clock.h>
#include <korlix/machine/devices/parallel_port.h>
#include <korlix/machine/pin_waveform.h>

namespace korlix::machine {
namespace {

namespace lpt = parallel_port;

// A dump as a reader takes it apart: the wires by name, the initial
// levels, and the value changes under their timestamps. Fails the test on
// anything a VCD reader would stumble over.
struct Dump {
  std::map<char, std::string> names;              // identifier -> wire name
  std::map<std::string, char> initial;            // wire name -> 0, 1
  std::uint64_t start_us = 0;                     // the timestamp of $dumpvars
  std::vector<std::pair<std::uint64_t, std::vector<std::string>>> blocks;  // "1D0", "xBUSY", ...
  std::vector<std::string> comments;              // after the definitions
  std::string timescale;
  std::string scope;
};

// Two phases: header lines until $enddefinitions, where only $timescale, $scope and $var are kept,
// then the body of timestamps, $dumpvars and value lines.
Dump parse(const std::string& text) {
  Dump dump;
  std::istringstream in(text);
  std::string line;
  bool definitions = true;
  bool in_dumpvars = false;
  bool have_time = false;
  std::uint64_t time = 0;
  while (std::getline(in, line)) {
    // Header comments such as $version and the pin-level $comment fall through here, so
    // dump.comments holds only comments written after the definitions.
    if (definitions) {
      std::istringstream words(line);
      std::string keyword;
      words >> keyword;
      if (keyword == "$timescale") {
        dump.timescale = line;
      } else if (keyword == "$scope") {
        dump.scope = line;
      } else if (keyword == "$var") {
        std::string type, width, id, name, end;
        words >> type >> width >> id >> name >> end;
        EXPECT_EQ(type, "wire");
        EXPECT_EQ(width, "1");
        EXPECT_EQ(id.size(), 1u) << line;
        EXPECT_EQ(end, "$end") << line;
        // emplace fails when the identifier is already mapped, which catches two wires sharing one
        // identifier.
        EXPECT_TRUE(dump.names.emplace(id[0], name).second) << "identifier used twice: " << line;
      } else if (keyword == "$enddefinitions") {
        definitions = false;
      }
      continue;
    }
    if (line.empty()) continue;
    if (line[0] == '#') {
      const std::uint64_t t = std::stoull(line.substr(1));
      if (have_time) {
        EXPECT_GT(t, time) << "timestamps must grow: " << line;
      }
      have_time = true;
      time = t;
      // The first timestamp comes before $dumpvars has given any level, so it is the dump's start;
      // every later one opens a block. For "#5 $dumpvars ... $end #15", start_us is 5 and the
      // first block is at 15. A trailing timestamp with no changes still opens an empty block.
      if (dump.blocks.empty() && dump.initial.empty()) {
        dump.start_us = t;
      } else {
        dump.blocks.push_back({t, {}});
      }
    } else if (line == "$dumpvars") {
      in_dumpvars = true;
    } else if (line == "$end") {
      in_dumpvars = false;
    } else if (line.starts_with("$comment")) {
      EXPECT_TRUE(line.ends_with("$end")) << line;
      dump.comments.push_back(line);
    } else {
      // A value line is a level and a one-character identifier, so "1\"" is D0 high; it is stored
      // as the level followed by the wire name, "1D0". 'x' is accepted for the unknown levels
      // written after a gap.
      EXPECT_EQ(line.size(), 2u) << line;
      EXPECT_NE(std::string("01x").find(line[0]), std::string::npos) << line;
      const auto name = dump.names.find(line[1]);
      if (name == dump.names.end()) {
        ADD_FAILURE() << "unknown identifier: " << line;
        continue;
      }
      if (in_dumpvars) {
        dump.initial[name->second] = line[0];
      } else if (dump.blocks.empty()) {
        ADD_FAILURE() << "a change before any timestamp: " << line;
      } else {
        dump.blocks.back().second.push_back(line[0] + name->second);
      }
    }
  }
  EXPECT_FALSE(definitions) << "no $enddefinitions";
  return dump;
}

// The wires in the order their identifiers run from '!', which is also the order the unknown
// levels after a gap must follow.
const std::vector<std::string> kWireNames = {"nSTROBE", "D0",     "D1",        "D2",     "D3",    "D4",
                                             "D5",      "D6",     "D7",        "nACK",   "BUSY",  "PAPER_END",
                                             "SELECT",  "nAUTOFEED", "nERROR", "nINIT", "nSELECTIN"};

// A port with nothing plugged in, written through its registers, on a
// clock only the test moves.
struct Rig {
  VirtualClock clock;
  // The port's name becomes the dump's scope, here "module lpt1".
  ParallelPort port{"lpt1", clock};
  std::ostringstream out;

  void put(std::uint16_t offset, std::uint8_t value) { port.write(offset, Width::byte, value); }
  std::uint8_t status() { return static_cast<std::uint8_t>(port.read(lpt::kStatus, Width::byte)); }
};

// Trace: built at 5, so #5 carries the power-on levels. At 15, 0x81 raises D0 and D7. At 17 the
// strobe bit drops nSTROBE. At 20 releasing it raises nSTROBE, and BUSY falls only because the
// status register is read. finish at 27 adds a bare #27. That gives five changes in all.
TEST(PinWaveform, WritesAStandardHeaderAndEveryChangeUnderItsTimestamp) {
  Rig rig;
  rig.clock.advance_us(5);
  PinWaveformRecorder vcd(rig.port, rig.out);
  rig.clock.advance_us(10);
  rig.put(lpt::kData, 0x81);  // D0 and D7 at one instant
  rig.clock.advance_us(2);
  rig.put(lpt::kControl, lpt::kControlPowerOn | lpt::kControlStrobe);
  vcd.drain();
  rig.clock.advance_us(3);
  rig.put(lpt::kControl, lpt::kControlPowerOn);
  rig.port.drive_input(lpt::kPinBusy, false);
  rig.status();  // busy low, seen at the strobe's rising edge
  rig.clock.advance_us(7);
  EXPECT_TRUE(vcd.finish());
  EXPECT_EQ(vcd.lost(), 0u);
  EXPECT_EQ(vcd.written(), 5u);

  EXPECT_EQ(rig.out.str(),
            "$version korlix emulated parallel port $end\n"
            "$comment pin levels on the connector, 1 = high; the inputs as the status register read them $end\n"
            "$timescale 1 us $end\n"
            "$scope module lpt1 $end\n"
            "$var wire 1 ! nSTROBE $end\n"
            "$var wire 1 \" D0 $end\n"
            "$var wire 1 # D1 $end\n"
            "$var wire 1 $ D2 $end\n"
            "$var wire 1 % D3 $end\n"
            "$var wire 1 & D4 $end\n"
            "$var wire 1 ' D5 $end\n"
            "$var wire 1 ( D6 $end\n"
            "$var wire 1 ) D7 $end\n"
            "$var wire 1 * nACK $end\n"
            "$var wire 1 + BUSY $end\n"
            "$var wire 1 , PAPER_END $end\n"
            "$var wire 1 - SELECT $end\n"
            "$var wire 1 . nAUTOFEED $end\n"
            "$var wire 1 / nERROR $end\n"
            "$var wire 1 0 nINIT $end\n"
            "$var wire 1 1 nSELECTIN $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#5\n"
            "$dumpvars\n"
            "1!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\n0)\n1*\n1+\n1,\n1-\n1.\n1/\n10\n01\n"
            "$end\n"
            "#15\n"
            "1\"\n"
            "1)\n"
            "#17\n"
            "0!\n"
            "#20\n"
            "1!\n"
            "0+\n"
            "#27\n");
}

// The levels at the start are the pins as they stand, whatever the port
// went through before the recorder came.
struct InitialCase {
  const char* name;
  std::uint8_t data;
  std::uint8_t control;
  // Busy is driven low in every case; only this read makes the low level part of the pins as they
  // stand.
  bool busy_low_seen;  // busy driven low, and the status register read since
  std::map<std::string, char> expected;  // the wires that differ from power-on
};

class PinWaveformInitialLevels : public ::testing::TestWithParam<InitialCase> {};

TEST_P(PinWaveformInitialLevels, AreThePinsAsTheyStand) {
  const InitialCase& c = GetParam();
  Rig rig;
  rig.put(lpt::kData, c.data);
  rig.put(lpt::kControl, c.control);
  rig.port.drive_input(lpt::kPinBusy, false);
  if (c.busy_low_seen) rig.status();
  rig.clock.advance_us(100);
  PinWaveformRecorder vcd(rig.port, rig.out);
  EXPECT_TRUE(vcd.finish());

  std::map<std::string, char> expected = {
      {"nSTROBE", '1'}, {"D0", '0'},   {"D1", '0'},        {"D2", '0'},     {"D3", '0'},     {"D4", '0'},
      {"D5", '0'},      {"D6", '0'},   {"D7", '0'},        {"nACK", '1'},   {"BUSY", '1'},   {"PAPER_END", '1'},
      {"SELECT", '1'},  {"nAUTOFEED", '1'}, {"nERROR", '1'}, {"nINIT", '1'}, {"nSELECTIN", '0'}};
  // Each case lists only the wires that differ, laid over the power-on levels.
  for (const auto& [wire, level] : c.expected) expected[wire] = level;
  const Dump dump = parse(rig.out.str());
  EXPECT_EQ(dump.initial, expected);
  EXPECT_EQ(dump.start_us, 100u);
  EXPECT_TRUE(dump.blocks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinWaveformInitialLevels,
    ::testing::ValuesIn(std::vector<InitialCase>{
        {"power_on", 0x00, lpt::kControlPowerOn, false, {}},
        {"data_lines", 0xA5, lpt::kControlPowerOn, false, {{"D0", '1'}, {"D2", '1'}, {"D5", '1'}, {"D7", '1'}}},
        // Strobe, auto feed and select-in are inverted on the way out.
        {"control_lines", 0x00, lpt::kControlStrobe | lpt::kControlAutoFeed, false,
         {{"nSTROBE", '0'}, {"nAUTOFEED", '0'}, {"nINIT", '0'}, {"nSELECTIN", '1'}}},
        // An input's level is what the status register last read.
        {"input_read", 0x00, lpt::kControlPowerOn, true, {{"BUSY", '0'}}},
        {"input_not_read_yet", 0x00, lpt::kControlPowerOn, false, {}},
    }),
    [](const auto& p) { return std::string(p.param.name); });

// Changes made at 3 are written over two drains, yet they stay in one block under a single #3
// instead of repeating the timestamp. At 4, going from 0x03 to 0x00 lowers D0 and D1.
TEST(PinWaveform, ChangesOfOneInstantShareOneTimestampAcrossDrains) {
  Rig rig;
  PinWaveformRecorder vcd(rig.port, rig.out);
  rig.clock.advance_us(3);
  rig.put(lpt::kData, 0x01);
  vcd.drain();
  rig.put(lpt::kData, 0x03);
  rig.put(lpt::kControl, lpt::kControlPowerOn | lpt::kControlStrobe);
  vcd.drain();
  vcd.drain();  // nothing new: nothing written
  rig.clock.advance_us(1);
  rig.put(lpt::kData, 0x00);
  EXPECT_TRUE(vcd.finish());

  const Dump dump = parse(rig.out.str());
  ASSERT_EQ(dump.blocks.size(), 2u);
  EXPECT_EQ(dump.blocks[0].first, 3u);
  EXPECT_EQ(dump.blocks[0].second, (std::vector<std::string>{"1D0", "1D1", "0nSTROBE"}));
  EXPECT_EQ(dump.blocks[1].first, 4u);
  EXPECT_EQ(dump.blocks[1].second, (std::vector<std::string>{"0D0", "0D1"}));
}

// Characters not allowed in an identifier become underscores, and an empty name gives "port".
TEST(PinWaveform, ScopeIsThePortsNameMadeAnIdentifier) {
  for (const auto& [name, scope] :
       std::vector<std::pair<std::string, std::string>>{{"lpt2", "$scope module lpt2 $end"},
                                                        {"my port/1", "$scope module my_port_1 $end"},
                                                        {"", "$scope module port $end"}}) {
    SCOPED_TRACE(name);
    VirtualClock clock;
    ParallelPort port{name, clock};
    std::ostringstream out;
    PinWaveformRecorder vcd(port, out);
    EXPECT_TRUE(vcd.finish());
    EXPECT_EQ(parse(out.str()).scope, scope);
  }
}

// Each "byte" moves the data lines and pulses the strobe: what a print
// does, as far as the port's outputs go.
void send(Rig& rig, std::uint8_t byte) {
  // Each step is 1 us apart, so the data change, the strobe's fall and its rise land under three
  // timestamps. A byte that changes every data line gives ten changes.
  rig.clock.advance_us(1);
  rig.put(lpt::kData, byte);
  rig.clock.advance_us(1);
  rig.put(lpt::kControl, lpt::kControlPowerOn | lpt::kControlStrobe);
  rig.clock.advance_us(1);
  rig.put(lpt::kControl, lpt::kControlPowerOn);
}

// The bytes a dump shows on the data lines at each falling edge of nSTROBE,
// as a logic analyser's parallel decoder reads them.
std::vector<std::uint8_t> strobed_bytes(const Dump& dump) {
  // Replays the blocks from the initial levels. After applying a whole block, an nSTROBE that went
  // from 1 to 0 means the data lines D0 to D7 are read as one byte.
  std::map<std::string, char> level = dump.initial;
  std::vector<std::uint8_t> bytes;
  for (const auto& [time, changes] : dump.blocks) {
    const char strobe_before = level["nSTROBE"];
    for (const std::string& change : changes) level[change.substr(1)] = change[0];
    if (strobe_before == '1' && level["nSTROBE"] == '0') {
      std::uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (level["D" + std::to_string(bit)] == '1') byte |= static_cast<std::uint8_t>(1u << bit);
      }
      bytes.push_back(byte);
    }
  }
  return bytes;
}

TEST(PinWaveform, ALongRunDrainedAsItGoesComesOutWholePastTheLogsBound) {
  Rig rig;
  PinWaveformRecorder vcd(rig.port, rig.out);
  std::vector<std::uint8_t> sent;
  for (std::size_t i = 0; i < 16 * 1024; ++i) {
    // 151 is odd, so i * 151 takes every byte value once in each run of 256; adding i / 256 shifts
    // each round, so no round repeats the one before.
    const auto byte = static_cast<std::uint8_t>((i * 151 + i / 256) & 0xFF);
    send(rig, byte);
    sent.push_back(byte);
    if (i % 256 == 255) vcd.drain();  // at most 256 * 10 changes apart
  }
  EXPECT_TRUE(vcd.finish());
  EXPECT_EQ(vcd.lost(), 0u);
  // The port's own log dropped over ten times its capacity, so a whole dump proves the recorder
  // read the changes as it went rather than from the ring at the end.
  EXPECT_GT(rig.port.pin_changes_dropped(), 10 * lpt::kPinLogCapacity);
  // Every change the port ever logged, counted by the log's running mark, was written.
  EXPECT_EQ(vcd.written(), rig.port.pin_log_mark().next);

  const Dump dump = parse(rig.out.str());
  EXPECT_TRUE(dump.comments.empty());
  EXPECT_EQ(strobed_bytes(dump), sent);
}

TEST(PinWaveform, ChangesTheLogWroteOverAreMarkedAndTheDumpIsNotWhole) {
  Rig rig;
  PinWaveformRecorder vcd(rig.port, rig.out);
  send(rig, 0x00);
  // The data lines are already 0, so only the strobe moves.
  vcd.drain();  // 2 changes: strobe down and up
  // 1000 bytes of 10 changes each, undrained: the ring keeps the latest.
  for (int i = 0; i < 1000; ++i) send(rig, static_cast<std::uint8_t>(i % 2 == 0 ? 0xFF : 0x00));
  // Alternating 0xFF and 0x00 flips all eight data lines on every byte, giving 10 changes per byte
  // and 10000 in all. The ring keeps kPinLogCapacity of them, so the rest are lost and 2 +
  // kPinLogCapacity are written.
  const std::uint64_t lost = 1000 * 10 - lpt::kPinLogCapacity;
  EXPECT_FALSE(vcd.finish());
  EXPECT_EQ(vcd.lost(), lost);
  EXPECT_EQ(vcd.written(), 2 + lpt::kPinLogCapacity);
  EXPECT_FALSE(vcd.finish());  // asked again, the same answer

  const Dump dump = parse(rig.out.str());
  // One comment marks where the gap falls, and one at the end marks the whole dump as incomplete.
  ASSERT_EQ(dump.comments.size(), 2u);
  EXPECT_EQ(dump.comments[0], "$comment " + std::to_string(lost) +
                                  " pin changes lost before this point: the port's log wrote over them before they "
                                  "were read $end");
  EXPECT_EQ(dump.comments[1], "$comment incomplete: " + std::to_string(lost) + " pin changes lost $end");
  // Every wire unknown where the changes went missing, at the first change
  // kept, which follows.
  const auto gap = std::find_if(dump.blocks.begin(), dump.blocks.end(), [](const auto& block) {
    return !block.second.empty() && block.second.front()[0] == 'x';
  });
  ASSERT_NE(gap, dump.blocks.end());
  const std::vector<ParallelPort::PinChange> kept = rig.port.pin_changes();
  EXPECT_EQ(gap->first, kept.front().time_us);
  ASSERT_GE(gap->second.size(), kWireNames.size());
  for (std::size_t i = 0; i < kWireNames.size(); ++i) EXPECT_EQ(gap->second[i], "x" + kWireNames[i]);
  // After it, the changes the ring kept, every one of them.
  std::size_t after = gap->second.size() - kWireNames.size();
  for (auto block = gap + 1; block != dump.blocks.end(); ++block) after += block->second.size();
  EXPECT_EQ(after, lpt::kPinLogCapacity);
}

TEST(PinWaveform, AStreamThatFailedMakesTheDumpNotWhole) {
  Rig rig;
  // A stream with no buffer has badbit set, so finish reports a broken dump even though no pin
  // change was lost.
  std::ostream broken(nullptr);  // every write fails
  PinWaveformRecorder vcd(rig.port, broken);
  send(rig, 0x42);
  EXPECT_FALSE(vcd.finish());
  EXPECT_EQ(vcd.lost(), 0u);
}

}  // namespace
}  // namespace korlix::machine
