#include "records.h"

#include <stdexcept>

#include <korlix/vcl/little_endian.h>

namespace korlix::resgen {
namespace {

using vcl::append_le16;

void append_name(std::vector<std::uint8_t>& out, std::string_view name) {
  if (name.empty() || name.size() > 255) throw std::logic_error("package info name of bad length");
  out.push_back(static_cast<std::uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

std::string producer_name(const PackageRow& row) {
  return (row.producer == vcl::PackageProducer::delphi ? "Delphi " : "C++Builder ") +
         std::to_string(row.producer_version);
}

std::string usage(std::uint16_t kind) {
  const bool design = (kind & vcl::kPackageDesignTime) != 0;
  const bool run = (kind & vcl::kPackageRunTime) != 0;
  return design && run ? "DesignAndRunTime" : design ? "DesignTime" : "RunTime";
}

}  // namespace

std::vector<std::uint8_t> EncodePackageInfo(const PackageRow& row) {
  std::vector<std::uint8_t> out(vcl::kPackageInfoSignature.begin(), vcl::kPackageInfoSignature.end());
  append_le16(out, vcl::kPackageInfoFormat);
  append_le16(out, row.kind);
  out.push_back(static_cast<std::uint8_t>(row.producer));
  out.push_back(row.producer_version);
  append_le16(out, 1);  // required packages
  append_le16(out, static_cast<std::uint16_t>(row.units.size()));
  append_le16(out, 0);  // reserved
  append_name(out, row.required_package);
  for (const UnitRow& unit : row.units) {
    out.push_back(unit.weak ? std::uint8_t{vcl::kPackageUnitWeak} : std::uint8_t{0});
    append_name(out, unit.name);
  }
  return out;
}

std::string PackageOptionsText(const PackageRow& row) {
  std::string text;
  const auto line = [&text](std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\r\n");
  };
  line("Compiler", producer_name(row));
  line("Output", std::string(row.name) + ".bpl");
  line("Usage", usage(row.kind));
  line("ImplicitBuild", (row.kind & vcl::kPackageNeverBuild) != 0 ? "Off" : "On");
  line("Requires", row.required_package);
  line("Optimization", "On");
  line("DebugInformation", "Off");
  return text;
}

std::vector<std::uint8_t> EncodePackageOptions(const PackageRow& row) {
  const std::string text = PackageOptionsText(row);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> EncodeUtf16Text(std::string_view ascii) {
  std::vector<std::uint8_t> out;
  for (char c : ascii) append_le16(out, static_cast<std::uint8_t>(c));
  append_le16(out, 0);
  return out;
}

}  // namespace korlix::resgen
