// A real tool agrees: hdparm decodes the emulated disk's identify block (in
// the word format of hdparm --Istdout) to the same model, serial number,
// firmware revision and geometry as GetHDDInfo.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <Port_32.h>
#include <korlix/inspect.h>

#include "fixture.h"
#include "text_dump.h"

namespace korlix::testing {
namespace {

std::string trimmed(std::string_view text) {
  // Leading spaces and tabs go, and so do trailing spaces, tabs, CR and LF: "  AB \r" gives "AB".
  // A blank text gives an empty string.
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t\r\n");
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first, last - first + 1));
}

// The value after `label` on hdparm's line for it.
std::string field(const std::string& report, const std::string& label) {
  // Uses the first occurrence of the label. On the last line with no newline, end is npos and
  // substr takes the rest. "(missing)" makes the comparison fail with the value in view.
  const auto at = report.find(label);
  if (at == std::string::npos) return "(missing)";
  const auto end = report.find('\n', at);
  return trimmed(std::string_view(report).substr(at + label.size(), end - at - label.size()));
}

std::string run_hdparm(const std::string& words) {
  // The process id keeps concurrent test runs from sharing one file.
  const auto path = std::filesystem::temp_directory_path() / ("korlix-identify-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(path) << words;
  std::string report;
  // stderr joins the report, so an error from hdparm shows up in the failure message.
  if (std::FILE* pipe = ::popen(("hdparm --Istdin < " + path.string() + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) report += buffer;
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  return report;
}

struct DiskCase {
  const char* name;
  machine::AtaDiskModel disk;
};

class Hdparm : public ::testing::TestWithParam<DiskCase> {};

TEST_P(Hdparm, DecodesWhatGetHDDInfoDecodes) {
  // Fails rather than skips where hdparm is absent.
  ASSERT_EQ(std::system("command -v hdparm >/dev/null 2>&1"), 0) << "hdparm is not installed (apt-get install hdparm)";
  emulated::MachineConfig config = emulated::default_machine();
  config.devices.disks[0] = GetParam().disk;
  TestMachine machine(config);
  Port_32::TKorlix korlix(nullptr);
  ASSERT_TRUE(korlix.OpenDriver());
  Port_32::THDDInfo info{};
  korlix.GetHDDInfo(0, true, info);

  // Built from the same disk model the machine was configured with, so hdparm and GetHDDInfo read
  // the same block.
  const auto block = machine::identify_bytes(GetParam().disk);
  const std::string report = run_hdparm(cli::hdparm_words(block));
  ASSERT_NE(report.find("Model Number:"), std::string::npos) << report;
  EXPECT_EQ(field(report, "Model Number:"), trimmed(info.Model.view()));
  EXPECT_EQ(field(report, "Serial Number:"), trimmed(info.SerialNumber.view()));
  EXPECT_EQ(field(report, "Firmware Revision:"), trimmed(info.Revision.view()));
  // After a geometry label hdparm prints further tab-separated columns; cutting at the first tab
  // keeps only the first, which must equal GetHDDInfo's number.
  EXPECT_EQ(field(report, "\tcylinders\t").substr(0, field(report, "\tcylinders\t").find('\t')),
            std::to_string(info.Cylinders));
  EXPECT_EQ(field(report, "\theads\t\t").substr(0, field(report, "\theads\t\t").find('\t')), std::to_string(info.Heads));
  EXPECT_EQ(field(report, "\tsectors/track\t").substr(0, field(report, "\tsectors/track\t").find('\t')),
            std::to_string(info.SectorsPerTrack));
  // The line counts only by its presence, which must match what GetHDDInfo decoded for double-word
  // IO.
  EXPECT_EQ(report.find("Can perform double-word IO") != std::string::npos, !info.NoDoubleWordIO);
  // Only the low byte is compared: the odd disk's 0x8008 must appear as "Max = 8".
  EXPECT_NE(report.find("Max = " + std::to_string(info.MaxMultipleSectors & 0xFF)), std::string::npos);
}

// Short texts that leave padding in their fields, no double-word IO, and a max_multiple with bit
// 15 set and 8 in its low byte.
machine::AtaDiskModel odd_disk() {
  machine::AtaDiskModel d = emulated::default_disk();
  d.model = "ODD LENGTH MODEL X";
  d.serial = "S3RIAL-7";
  d.firmware = "V7.01b";
  d.cylinders = 16383;
  d.heads = 15;
  d.sectors_per_track = 17;
  d.double_word_io = false;
  d.max_multiple = 0x8008;
  return d;
}

// Each instance is named after its case, giving the suffixes default and odd.
INSTANTIATE_TEST_SUITE_P(Disks, Hdparm,
                         ::testing::Values(DiskCase{"default", emulated::default_disk()}, DiskCase{"odd", odd_disk()}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korlix::testing
