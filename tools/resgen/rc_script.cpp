// The .rc script: the statements windres turns into the same resources the
// .res writer writes, one LANGUAGE statement for all of them.
#include <cstdio>

#include <korlix/base/hex.h>

#include "package_resources.h"

namespace korlix::resgen {
namespace {

using base::hex;

// A string literal of the resource compiler: backslashes escape, and a
// quote is doubled.
std::string rc_string(std::string_view text) {
  // For example, a\b"c becomes "a\\b""c" with its surrounding quotes.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\"\"";
    else
      out += c;
  }
  return out + "\"";
}

// generic_string writes forward slashes, so a host path needs no backslash escaping in the script.
std::string path_literal(const std::filesystem::path& path) { return rc_string(path.generic_string()); }

void write_version(std::string& rc, const VersionData& v) {
  const resources::FixedFileInfo& fixed = v.fixed;
  // The version numbers and flag words in these lines come from the same fixed part that the
  // version data holds for the .res writer.
  rc += std::to_string(resources::kVersionInfoId) + " VERSIONINFO\n";
  rc += "FILEVERSION " + version_text(fixed.file_version, ',') + "\n";
  rc += "PRODUCTVERSION " + version_text(fixed.product_version, ',') + "\n";
  rc += "FILEFLAGSMASK " + hex(fixed.flags_mask, 2) + "\n";
  rc += "FILEFLAGS " + hex(fixed.flags, 1) + "\n";
  rc += "FILEOS " + hex(fixed.file_os, 1) + "\n";
  rc += "FILETYPE " + hex(fixed.file_type, 1) + "\n";
  rc += "FILESUBTYPE " + hex(fixed.file_subtype, 1) + "\n";
  rc += "BEGIN\n";
  rc += "  BLOCK \"StringFileInfo\"\n  BEGIN\n";
  rc += "    BLOCK " + rc_string(v.table_key) + "\n    BEGIN\n";
  // Strings keep the order of v.strings, with each name and value quoted by rc_string.
  for (const auto& [name, value] : v.strings) rc += "      VALUE " + rc_string(name) + ", " + rc_string(value) + "\n";
  rc += "    END\n  END\n";
  rc += "  BLOCK \"VarFileInfo\"\n  BEGIN\n";
  // The Translation value pairs the language id with the code page.
  rc += "    VALUE \"Translation\", " + hex(v.language, 4) + ", " + std::to_string(v.code_page) + "\n";
  rc += "  END\nEND\n";
}

}  // namespace

RcScript write_rc_script(const PackageResources& resources, std::string_view side_file_stem) {
  const std::uint16_t language = resources.version.language;
  RcScript script;
  std::string& rc = script.text;
  rc += "// The resources of " + std::string(resources.row->name) +
        ", written by korlix_resgen from its package table: edit that, not this.\n";
  // The language id is split into its low 10 bits and the bits above them: for example, 0x0409
  // gives 0x09 and 0x01.
  rc += "LANGUAGE " + hex(language & 0x3FFu, 2) + ", " + hex(static_cast<std::uint32_t>(language >> 10), 2) + "\n\n";
  // main passes an absolute assets directory, so this path does not depend on where the script is
  // compiled.
  rc += std::string(resources::kPaletteBitmapName) + " BITMAP " + path_literal(resources.bitmap.path) + "\n\n";
  write_version(rc, resources.version);
  rc += "\n";
  // Records keep their collected order. Each one names a side file whose bytes are returned to the
  // caller, who must write that file.
  for (const RcDataResource& record : resources.rcdata) {
    std::string file = std::string(side_file_stem) + std::string(record.file_suffix);
    rc += std::string(record.name) + " RCDATA " + path_literal(file) + "\n";
    script.side_files.push_back({std::move(file), record.bytes});
  }
  // The ICON statement appears only when an icon was read, which collect_package_resources does
  // only for rows that ask for one.
  if (resources.icon)
    rc += "\n" + std::string(resources::kMainIconName) + " ICON " + path_literal(resources.icon->path) + "\n";
  return script;
}

}  // namespace korlix::resgen
