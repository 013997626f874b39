// korlix hdd and korlix scancode: disk identification and scan code
// injection through the component.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <Port_32.h>
#include <korlix/base/hex.h>
#include <korlix/inspect.h>
#include <korlix/program.h>

#include "commands.h"
#include "port_operations.h"
#include "session.h"
#include "text_dump.h"

namespace korlix::cli {
namespace {

// The usage of the edition B build, which takes --plain / --no-plain; run_hdd chooses between this
// and kHddUsageA by Port_32::kEditionA.
constexpr std::string_view kHddUsageB =
    "Usage: korlix hdd [INDEX] [--plain | --no-plain] [--exact | --raw | --hdparm] [machine options]\n"
    "\n"
    "Reads the identification of drive INDEX (default 0) with GetHDDInfo and shows\n"
    "the THDDInfo record. With --plain (the default) INDEX is the drive's position:\n"
    "0 primary master, 1 primary slave, 2 secondary master, 3 secondary slave;\n"
    "with --no-plain it counts only the drives present.\n"
    "The texts show without the blanks that pad them, as hdparm shows them.\n"
    "  --exact    show every byte of the texts, blanks as \u00B7 and NULs as \u2400\n"
    "  --raw      dump the 512-byte IDENTIFY DEVICE block the driver returned\n"
    "  --hdparm   print the block as hdparm --Istdout does (pipe it to hdparm --Istdin)\n";

// The edition A usage: that edition's GetHDDInfo has no PlainIndex argument, so it offers no
// --plain or --no-plain.
constexpr std::string_view kHddUsageA =
    "Usage: korlix-a hdd [INDEX] [--exact | --raw | --hdparm] [machine options]\n"
    "\n"
    "Reads the identification of drive INDEX (default 0: the primary master) with\n"
    "the edition A GetHDDInfo(Index, Info) and shows the THDDInfo record. The\n"
    "texts show without the blanks that pad them, as hdparm shows them.\n"
    "  --exact    show every byte of the texts, blanks as \u00B7 and NULs as \u2400\n"
    "  --raw      dump the 512-byte IDENTIFY DEVICE block the driver returned\n"
    "  --hdparm   print the block as hdparm --Istdout does\n";

// The key names it offers are those of kKeys below, and the ^ prefix is the one parse_scan_code
// strips to make a break code.
constexpr std::string_view kScanCodeUsage =
    "Usage: korlix scancode CODE... [machine options]\n"
    "\n"
    "Hands each scan code to the driver with PutScanCode (edition A), then reads\n"
    "the keyboard controller as a program would: status port 0x64, and data port\n"
    "0x60 while the output buffer is full. Codes are numbers (0x1E) or key names\n"
    "of scan code set 1 (a, enter, space; a leading ^ makes the break code: ^a).\n";

// Both editions' GetHDDInfo, chosen by which one the class has.
template <class Korlix>
void get_hdd_info(Korlix& k, Port_32::Byte index, bool plain, Port_32::THDDInfo& info) {
  // The requires-expression is checked at compile time against the class, so only the call it
  // declares is compiled and the other branch is discarded; edition A's two-argument form never
  // sees `plain`.
  if constexpr (requires { k.GetHDDInfo(index, plain, info); }) {
    k.GetHDDInfo(index, plain, info);
  } else {
    k.GetHDDInfo(index, info);
  }
}

// True when the class declares PutScanCode; run_scancode uses it to choose between injecting here
// and handing the whole line to the korlix-a build.
template <class Korlix>
constexpr bool has_put_scan_code = requires(Korlix& k) { k.PutScanCode(Port_32::Byte{0}); };

// The sector size behind BufferSize in sectors and the CHS capacity below.
constexpr unsigned kSectorSize = 512;
// The text as hdparm shows it, saying how much padding went; or (exact)
// every byte of it.
void print_text(const char* name, std::string_view text, bool exact) {
  // Both forms report the full length of the text, so one field shows the same character count
  // with or without --exact.
  if (exact) {
    std::printf("  %-19s \"%s\" (%zu characters)\n", name, visible_text(text).c_str(), text.size());
    return;
  }
  const std::string_view plain = trim_padding(text);
  std::printf("  %-19s \"%s\" (%zu characters", name, visible_text(plain, false).c_str(), text.size());
  // For example, a 40-byte Model holding 28 characters of name prints "(40 characters, 12 of
  // padding trimmed)"; with nothing trimmed the parenthesis closes with no note.
  if (plain.size() != text.size()) std::printf(", %zu of padding trimmed", text.size() - plain.size());
  std::puts(")");
}

void print_record(const Port_32::THDDInfo& info, bool exact) {
  print_text("Model", info.Model.view(), exact);
  print_text("SerialNumber", info.SerialNumber.view(), exact);
  print_text("Revision", info.Revision.view(), exact);
  std::printf("  %-19s %s\n", "NoDoubleWordIO", info.NoDoubleWordIO ? "True" : "False");
  std::printf("  %-19s %u\n", "BufferType", unsigned{info.BufferType});
  // For example, a BufferSize of 65536 prints "65536 bytes (128 sectors)".
  std::printf("  %-19s %u bytes (%u sectors)\n", "BufferSize", info.BufferSize, info.BufferSize / kSectorSize);
  std::printf("  %-19s %u\n", "ECCBytes", unsigned{info.ECCBytes});
  // Only the low byte gives the sectors per interrupt: a MaxMultipleSectors of 0x8010 prints
  // "32784 (0x8010: up to 16 sectors per interrupt)".
  std::printf("  %-19s %u (0x%04X: up to %u sectors per interrupt)\n", "MaxMultipleSectors",
              unsigned{info.MaxMultipleSectors}, unsigned{info.MaxMultipleSectors}, info.MaxMultipleSectors & 0xFFu);
  std::printf("  %-19s %u\n", "Cylinders", unsigned{info.Cylinders});
  std::printf("  %-19s %u\n", "Heads", unsigned{info.Heads});
  std::printf("  %-19s %u\n", "SectorsPerTrack", unsigned{info.SectorsPerTrack});
  // The product starts as unsigned long long, so all three factors multiply in 64 bits; 1024
  // cylinders, 16 heads and 63 sectors give 528482304 bytes, shown as 504.0 MiB.
  const unsigned long long bytes =
      static_cast<unsigned long long>(kSectorSize) * info.Cylinders * info.Heads * info.SectorsPerTrack;
  std::printf("  %-19s %llu bytes (%.1f MiB)\n", "CHS capacity", bytes, static_cast<double>(bytes) / 1048576.0);
}

// Scan code set 1 make codes of the keys a person types most.
struct Key {
  const char* name;
  std::uint8_t make;
};
// Names are matched exactly, case included, and key_of maps codes back to them; every make code
// here is below 0x80, which leaves bit 7 free for the break form.
constexpr Key kKeys[] = {
    {"esc", 0x01},   {"1", 0x02},      {"2", 0x03},     {"3", 0x04},    {"4", 0x05},     {"5", 0x06},
    {"6", 0x07},     {"7", 0x08},      {"8", 0x09},     {"9", 0x0A},    {"0", 0x0B},     {"backspace", 0x0E},
    {"tab", 0x0F},   {"q", 0x10},      {"w", 0x11},     {"e", 0x12},    {"r", 0x13},     {"t", 0x14},
    {"y", 0x15},     {"u", 0x16},      {"i", 0x17},     {"o", 0x18},    {"p", 0x19},     {"enter", 0x1C},
    {"ctrl", 0x1D},  {"a", 0x1E},      {"s", 0x1F},     {"d", 0x20},    {"f", 0x21},     {"g", 0x22},
    {"h", 0x23},     {"j", 0x24},      {"k", 0x25},     {"l", 0x26},    {"shift", 0x2A}, {"z", 0x2C},
    {"x", 0x2D},     {"c", 0x2E},      {"v", 0x2F},     {"b", 0x30},    {"n", 0x31},     {"m", 0x32},
    {"alt", 0x38},   {"space", 0x39},
};

bool parse_scan_code(std::string_view text, std::uint8_t& code) {
  std::uint32_t value = 0;
  // A number is tried first, up to 0xFF, and taken as the code unchanged; only text that is not
  // such a number is looked up as a key name.
  if (parse_number(text, 0xFF, value)) {
    code = static_cast<std::uint8_t>(value);
    return true;
  }
  const bool release = text.starts_with('^');
  if (release) text.remove_prefix(1);
  for (const Key& key : kKeys) {
    if (text == key.name) {
      // A break code is the make code with bit 7 set: "^a" gives 0x1E | 0x80 = 0x9E.
      code = static_cast<std::uint8_t>(key.make | (release ? 0x80 : 0));
      return true;
    }
  }
  return false;
}

// Looks up the low seven bits, so 0x9E reads "break a" and 0x1E "make a"; an unknown code gives an
// empty string, which the callers print as nothing. Its only caller is a template that edition B's
// build never instantiates.
[[maybe_unused]] std::string key_of(std::uint8_t code) {
  for (const Key& key : kKeys) {
    if (key.make == (code & 0x7F)) return std::string((code & 0x80) != 0 ? "break " : "make ") + key.name;
  }
  return {};
}

template <class Korlix>
int inject_scan_codes(Session& session, Korlix& k, const std::vector<std::uint8_t>& codes) {
  for (const std::uint8_t code : codes) {
    // Each code gets its own mark, so a refusal is charged to the code just sent; the first
    // refused code ends the command with status 1, and the codes after it are never sent.
    const std::uint64_t before = session.mark();
    k.PutScanCode(code);
    // PutScanCode says nothing of how it went: a code the driver turned down
    // (no keyboard controller, or one that stays busy) must not pass for
    // sent, so it is listed only once it went through.
    const std::string what = "korlix scancode: " + base::hex(code, 2) + " was not put in the keyboard controller";
    if (session.refused_since(before, what)) return kExitFailed;
    const std::string key = key_of(code);
    std::printf("PutScanCode(0x%02X)%s%s\n", code, key.empty() ? "" : "   ", key.c_str());
  }
  std::puts("\nThe keyboard controller, read as a program reads it (0x64 status, 0x60 data):");
  // At most 64 reads, so a controller whose status never shows an empty output buffer cannot keep
  // the loop going forever.
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t before = session.mark();
    const Port_32::Byte status = k.GetPortB(0x64);
    if (session.refused_since(before, "korlix scancode: the status register (0x64) could not be read")) {
      return kExitFailed;
    }
    // Checked before bit 0: 0xFF has bit 0 set and would otherwise pass for a full output buffer.
    if (status == 0xFF) {
      std::puts("  0x64 = 0xFF  nothing answers: this machine has no keyboard controller");
      break;
    }
    // Bit 0 of the status is the output-buffer-full flag; once it is clear there is nothing more
    // to read from 0x60.
    if ((status & 0x01) == 0) {
      std::printf("  0x64 = 0x%02X  output buffer empty\n", status);
      break;
    }
    const Port_32::Byte data = k.GetPortB(0x60);
    // Uses the mark taken before the status read, so a refusal from either read of this round is
    // caught.
    if (session.refused_since(before, "korlix scancode: the data register (0x60) could not be read")) {
      return kExitFailed;
    }
    const std::string key = key_of(data);
    std::printf("  0x64 = 0x%02X  0x60 = 0x%02X%s%s\n", status, data, key.empty() ? "" : "  ", key.c_str());
  }
  return kExitOk;
}

// Edition B has no PutScanCode: the edition A build of korlix does the work.
[[maybe_unused]] int hand_over_to_edition_a(const std::vector<std::string>& args) {
  // Its only caller is the branch of run_scancode that edition A's build discards.
  const auto self = korlix::program::this_program();
  // korlix-a beside this program, with its extension (korlix-a.exe on Windows).
  const auto sibling = self.parent_path() / ("korlix-a" + self.extension().string());
  // An empty path from this_program leaves no directory in which to look for korlix-a.
  if (self.empty() || !std::filesystem::exists(sibling)) {
    std::fputs("korlix scancode: PutScanCode exists in edition A only, and korlix-a (the edition A build of\n"
               "this program) is not beside korlix.\n",
               stderr);
    return kExitFailed;
  }
  // The child gets the same arguments after "scancode" as this run did, machine options included,
  // and parses them anew.
  std::vector<std::string> argv{"korlix-a", "scancode"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Flushes this program's buffered output first, so that it shows before anything the child
  // prints.
  std::fflush(stdout);
  // The child's exit status becomes this command's; an empty result means the child could not be
  // started.
  if (const auto status = korlix::program::run_program(sibling, argv)) return *status;
  std::fputs("korlix scancode: cannot start korlix-a\n", stderr);
  return kExitFailed;
}

}  // namespace

int run_hdd(const CommandLine& line) {
  constexpr bool edition_a = Port_32::kEditionA;
  const std::string_view usage = edition_a ? kHddUsageA : kHddUsageB;
  const bool plain = line.plain;
  const bool raw = line.raw;
  const bool hdparm = line.hdparm;
  std::uint32_t index = 0;
  std::string problem;
  // The 0xFF limit keeps the index to one byte, so the cast for GetHDDInfo below loses nothing.
  if (line.words.size() > 1 || (line.words.size() == 1 && !parse_number(line.words[0], 0xFF, index))) {
    problem = "the drive index is one number, 0 to 255";
  }
  // When answer_usage gives a status, the command ends with it before any machine is opened.
  if (const auto status = answer_usage(line, usage, problem)) return *status;

  Session session(line.machine);
  if (!session.open("hdd")) return kExitFailed;
  Port_32::TKorlix& k = session.korlix();
  if (raw || hdparm) {
    const std::uint64_t before = session.mark();
    // One number carries both kinds of index: plain indices stay 0 to 255 and counted ones become
    // index + 256, so --no-plain 1 asks for 257.
    const auto block = Port_32::TKorlixInspector::IdentifyBlock(k, plain ? index : index + 256);
    if (session.refused_since(before, "korlix hdd: no block from the drive at index " + std::to_string(index))) {
      return kExitFailed;
    }
    // --hdparm wins when both flags are given; this path returns before any THDDInfo record is
    // read.
    std::fputs((hdparm ? hdparm_words(block) : hex_dump(block)).c_str(), stdout);
    return kExitOk;
  }
  Port_32::THDDInfo info{};
  const std::uint64_t before = session.mark();
  get_hdd_info(k, static_cast<Port_32::Byte>(index), plain, info);
  if (session.refused_since(before, "korlix hdd: no record from the drive at index " + std::to_string(index))) {
    return kExitFailed;
  }
  if (edition_a) {
    std::printf("GetHDDInfo(%u, Info)\n\n", index);
  } else {
    std::printf("GetHDDInfo(%u, PlainIndex %s, Info)\n\n", index, plain ? "True" : "False");
  }
  print_record(info, line.exact);
  // The record is printed first, so a Model of 40 NUL bytes still shows before the command ends
  // with status 1.
  if (info.Model.view() == std::string(40, '\0')) {
    std::puts("\nThe drive answered nothing: no drive at this index.");
    return kExitFailed;
  }
  return kExitOk;
}

int run_scancode(const CommandLine& line) {
  std::vector<std::uint8_t> codes;
  std::string problem;
  for (const std::string& a : line.words) {
    std::uint8_t code = 0;
    // Only the first bad word is reported; codes are still pushed for the words after it, but the
    // problem ends the command before they are used.
    if (problem.empty() && !parse_scan_code(a, code)) problem = "'" + a + "' is neither a byte nor a key name";
    codes.push_back(code);
  }
  if (problem.empty() && codes.empty()) problem = "no scan code given";
  if (const auto status = answer_usage(line, kScanCodeUsage, problem)) return *status;

  // Decided at compile time: edition B hands the untouched arguments to korlix-a, only after the
  // words were checked here, so a bad line gets this command's usage.
  if constexpr (!has_put_scan_code<Port_32::TKorlix>) {
    return hand_over_to_edition_a(line.args);
  } else {
    Session session(line.machine);
    if (!session.open("scancode")) return kExitFailed;
    return inject_scan_codes(session, session.korlix(), codes);
  }
}

}  // namespace korlix::cli
