/*
 * Encodes a package row into the bodies of its RCDATA records. These are a binary package info
 * record, an options text of key=value lines ending in CRLF, and a zero-terminated 16-bit
 * little-endian description. The package info record is the signature followed by five 16-bit
 * fields and two 8-bit fields. After those come length-prefixed names: the one required package,
 * then every unit, each preceded by its flag byte.
 */
#include "records.h"

#include <stdexcept>

#include <korlix/base/little_endian_writer.h>

namespace korlix::resgen {
namespace {

using base::append_le16;

void append_name(std::vector<std::uint8_t>& out, std::string_view name) {
  // A name carries a one-byte length, so it must be 1 to 255 bytes long; a bad length is a table
  // error and throws.
  if (name.empty() || name.size() > 255) throw std::logic_error("package info name of bad length");
  out.push_back(static_cast<std::uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

std::string producer_name(const PackageRow& row) {
  return (row.producer == resources::PackageProducer::delphi ? "Delphi " : "C++Builder ") +
         std::to_string(row.producer_version);
}

std::string usage(std::uint16_t kind) {
  const bool design = (kind & resources::kPackageDesignTime) != 0;
  const bool run = (kind & resources::kPackageRunTime) != 0;
  // A kind with neither flag set reads as RunTime.
  return design && run ? "DesignAndRunTime" : design ? "DesignTime" : "RunTime";
}

}  // namespace

std::vector<std::uint8_t> encode_package_info(const PackageRow& row) {
  std::vector<std::uint8_t> out(resources::kPackageInfoSignature.begin(), resources::kPackageInfoSignature.end());
  append_le16(out, resources::kPackageInfoFormat);
  append_le16(out, row.kind);
  out.push_back(static_cast<std::uint8_t>(row.producer));
  out.push_back(row.producer_version);
  // The count is fixed at one, matching the single required_package name written below.
  append_le16(out, 1);  // required packages
  append_le16(out, static_cast<std::uint16_t>(row.units.size()));
  append_le16(out, 0);  // reserved
  append_name(out, row.required_package);
  for (const UnitRow& unit : row.units) {
    out.push_back(unit.weak ? std::uint8_t{resources::kPackageUnitWeak} : std::uint8_t{0});
    append_name(out, unit.name);
  }
  return out;
}

std::string package_options_text(const PackageRow& row) {
  std::string text;
  const auto line = [&text](std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\r\n");
  };
  line("Compiler", producer_name(row));
  line("Output", std::string(row.name) + ".bpl");
  line("Usage", usage(row.kind));
  // The never-build flag gives ImplicitBuild=Off; for kxpack_d, which lacks it, the line reads On.
  line("ImplicitBuild", (row.kind & resources::kPackageNeverBuild) != 0 ? "Off" : "On");
  line("Requires", row.required_package);
  line("Optimization", "On");
  line("DebugInformation", "Off");
  return text;
}

std::vector<std::uint8_t> encode_package_options(const PackageRow& row) {
  const std::string text = package_options_text(row);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> encode_utf16_text(std::string_view ascii) {
  std::vector<std::uint8_t> out;
  // Each byte becomes one 16-bit unit with a zero high byte, going through uint8_t so it is never
  // sign-extended. A zero unit ends the text: "AB" gives the bytes 41 00 42 00 00 00.
  for (char c : ascii) append_le16(out, static_cast<std::uint8_t>(c));
  append_le16(out, 0);
  return out;
}

}  // namespace korlix::resgen
