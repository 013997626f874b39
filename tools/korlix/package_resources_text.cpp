/*
 * Lists every resource a library file carries, one line each: the type (numbered types by name),
 * the resource name, the language in hex and a short summary decoded according to the kind of
 * resource. The summary of each entry is made under its own try, so one undecodable resource is
 * marked unreadable and the rest are still listed. If the file itself cannot be read or its
 * resource table parsed, the whole listing becomes a single line saying so.
 */
#include "package_resources_text.h"

#include <cstdio>
#include <exception>

#include <korlix/resources/binary_image.h>
#include <korlix/resources/resource_format.h>
#include <korlix/resources/resources.h>

namespace korlix::cli {
namespace {

namespace resources = korlix::resources;

// The five numbered types a package carries get their symbolic names; any other number, and any
// named type, falls back to the id's own text.
std::string type_name(const resources::ResourceId& type) {
  if (!type.is_number()) return type.to_string();
  switch (type.number()) {
    case resources::kRtBitmap: return "BITMAP";
    case resources::kRtIcon: return "ICON";
    case resources::kRtRcData: return "RCDATA";
    case resources::kRtGroupIcon: return "GROUP_ICON";
    case resources::kRtVersion: return "VERSIONINFO";
    default: return type.to_string();
  }
}

// What the resource holds, in a line, for the kinds a package carries.
std::string summary(const resources::ResourceEntry& e) {
  // Shared by the bitmap, icon and version branches; snprintf truncates anything longer than 159
  // characters instead of overflowing.
  char text[160];
  if (e.type.is_number() && e.type.number() == resources::kRtBitmap) {
    const auto b = resources::decode_bitmap(e.data);
    std::snprintf(text, sizeof text, "%d x %d, %u bits per pixel, %u colours, %s", b.width, b.height,
                  unsigned{b.bit_count}, b.palette_entries, b.compression == resources::kBiRgb ? "uncompressed" : "compressed");
    return text;
  }
  // Icons are joined with "; ", omitted before the first because out is still empty then, e.g. "32
  // x 32, 16 colours; 16 x 16, 16 colours"; a group with no icons gives an empty summary.
  if (e.type.is_number() && e.type.number() == resources::kRtGroupIcon) {
    std::string out;
    for (const auto& icon : resources::decode_icon_group(e.data)) {
      std::snprintf(text, sizeof text, "%s%u x %u, %u colours", out.empty() ? "" : "; ", unsigned{icon.width},
                    unsigned{icon.height}, unsigned{icon.colour_count});
      out += text;
    }
    return out;
  }
  if (e.type.is_number() && e.type.number() == resources::kRtVersion) {
    const auto v = resources::decode_version_info(e.data);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{v.fixed.file_version[0]}, unsigned{v.fixed.file_version[1]},
                  unsigned{v.fixed.file_version[2]}, unsigned{v.fixed.file_version[3]});
    std::string out = text;
    for (const auto& table : v.string_tables) {
      out += ", table " + table.key;
      for (const auto& [name, value] : table.entries) {
        if (!value.empty()) out += ", " + name + " \"" + value + "\"";
      }
    }
    return out;
  }
  // Package information and the description are recognised by resource name, not by type, and only
  // after the numbered types have been tried.
  if (e.name.matches(resources::ResourceId(resources::kPackageInfoName))) {
    const auto p = resources::decode_package_info(e.data);
    // With neither flag set the text starts at "; requires"; with both it reads "design time and
    // run time; requires ...".
    std::string out = std::string(p.design_time ? "design time" : "") + (p.design_time && p.run_time ? " and " : "") +
                      (p.run_time ? "run time" : "") + "; requires";
    for (const auto& r : p.required_packages) out += " " + r;
    out += "; units";
    for (const auto& u : p.units) out += " " + u.name + (u.weak ? " (weak)" : "");
    return out;
  }
  if (e.name.matches(resources::ResourceId(resources::kDescriptionName))) return "\"" + resources::decode_utf16_text(e.data) + "\"";
  // Any other resource is summarised by its size alone.
  std::snprintf(text, sizeof text, "%zu bytes", e.data.size());
  return text;
}

}  // namespace

std::string package_resources_text(const std::string& library_path) {
  try {
    const auto image = resources::read_binary_file(library_path);
    const auto entries = resources::read_image_resources(image);
    std::string out = "Resources:\n";
    char line[96];
    for (const auto& e : entries) {
      // Type padded to 11 columns, name to 15 and the language as four hex digits keep the
      // summaries aligned; a longer type or name pushes the columns right, and the 96-byte buffer
      // truncates beyond that.
      std::snprintf(line, sizeof line, "  %-11s %-15s lang 0x%04X  ", type_name(e.type).c_str(),
                    e.name.to_string().c_str(), unsigned{e.language});
      std::string text = line;
      try {
        text += summary(e);
      } catch (const std::exception& why) {
        text += std::string("(unreadable: ") + why.what() + ")";
      }
      out += text + "\n";
    }
    return out;
  } catch (const std::exception& why) {
    return std::string("Resources: cannot be read: ") + why.what() + "\n";
  }
}

}  // namespace korlix::cli
