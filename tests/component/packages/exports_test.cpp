// Each package library exports exactly its table: read back from the built
// library's dynamic symbols.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "package_files.h"

namespace {

// Reads one name per line and skips empty lines; a missing file gives an empty set, because the
// first getline fails.
std::set<std::string> table_of(const char* path) {
  std::set<std::string> names;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.insert(line);
  }
  return names;
}

// The defined dynamic symbols, demangled, as nm reports them.
std::set<std::string> exports_of(const char* library) {
  std::set<std::string> names;
  // Discarding stderr means a missing library, or a missing nm, yields an empty set instead of
  // stray lines.
  const std::string command = std::string("nm -D --defined-only -C ") + library + " 2>/dev/null";
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[1024];
    // A line longer than the buffer arrives in pieces, and each piece is parsed as a line of its
    // own.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      // "address type name"
      const auto first = text.find(' ');
      // The name begins after the second space, so a demangled signature with spaces, such as
      // "PutScanCode(unsigned char)", stays whole; lines with fewer than two spaces are dropped.
      const auto second = first == std::string::npos ? std::string::npos : text.find(' ', first + 1);
      if (second != std::string::npos) names.insert(text.substr(second + 1));
    }
    ::pclose(pipe);
  }
  return names;
}

class Exports : public ::testing::TestWithParam<PackageFile> {};

TEST_P(Exports, ExactlyTheTable) {
  const std::set<std::string> expected = table_of(GetParam().exports);
  const std::set<std::string> exported = exports_of(GetParam().library);
  // An empty table would leave the first loop checking nothing, so the test fails here first.
  ASSERT_FALSE(expected.empty());
  // Checking both directions makes the two sets equal, and each stray name is reported on its own.
  for (const auto& name : expected) EXPECT_EQ(exported.count(name), 1u) << "missing: " << name;
  for (const auto& name : exported) EXPECT_EQ(expected.count(name), 1u) << "not in the table: " << name;
}

TEST(Exports, TheTablesDifferWhereTheyShould) {
  const auto a = table_of(kPackageFiles[0].exports);
  const auto b = table_of(kPackageFiles[1].exports);
  const auto c = table_of(kPackageFiles[2].exports);
  const auto d = table_of(kPackageFiles[3].exports);
  const std::string put = "Port_32::TKorlix::PutScanCode(unsigned char)";
  const std::string clear = "Port_32::TKorlix::ClearFields()";
  const std::string lpt = "Port_32::TLPTAddresses_TypeInfo";
  // Each line follows one symbol across editions a, b, c and d, in that order.
  EXPECT_TRUE(a.count(put) && !b.count(put) && !c.count(put) && !d.count(put));
  EXPECT_TRUE(a.count(clear) && b.count(clear) && c.count(clear) && !d.count(clear));
  EXPECT_TRUE(a.count(lpt) && b.count(lpt) && !c.count(lpt) && !d.count(lpt));
  EXPECT_EQ(a.size(), d.size() + 8 + 2 + 1);  // privates, LPT types, PutScanCode
}

// Each entry's name becomes the test's suffix, so gtest needs it unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Packages, Exports, ::testing::ValuesIn(kPackageFiles),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
