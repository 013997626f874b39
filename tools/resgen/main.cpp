// korlix_resgen: a package's resources as a .res file and an .rc script, and
// the pictures they are made from.
//
//   korlix_resgen --package kxpack_a --assets DIR --res OUT.res [--rc OUT.rc]
//   korlix_resgen draw DIR        writes tkorlix.bmp and mainicon.ico into DIR
//   korlix_resgen list            the packages it knows, one a line
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "package_resources.h"
#include "pictures.h"

namespace {

namespace fs = std::filesystem;
using namespace korlix::resgen;

constexpr std::string_view kUsage =
    "usage: korlix_resgen --package NAME --assets DIR --res FILE [--rc FILE]\n"
    "       korlix_resgen draw DIR\n"
    "       korlix_resgen list\n";

// An unopened stream sets its failbit, and so do the write and close that follow, so a file that
// cannot be created also reaches the throw below.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A small file is still in the stream's buffer: only the close writes it,
  // and a full disk shows there.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, std::string_view text) {
  write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The file names are the constants collect_package_resources reads, so a directory written here
// can be passed as --assets.
int draw(const fs::path& dir) {
  write_file(dir / kBitmapFile, encode_bmp(palette_glyph()));
  write_file(dir / kIconFile, encode_ico(main_icon()));
  return 0;
}

// The map's transparent comparator lets find take a string_view without building a std::string.
int generate(const std::map<std::string, std::string, std::less<>>& options) {
  const auto option = [&](std::string_view name) -> const std::string* {
    const auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
  };
  const std::string* package = option("--package");
  const std::string* assets = option("--assets");
  const std::string* res = option("--res");
  // --rc is optional; the other three options must all be present or the usage text is thrown.
  if (package == nullptr || assets == nullptr || res == nullptr) throw std::invalid_argument(std::string(kUsage));
  const PackageRow* row = find_package(*package);
  if (row == nullptr) throw std::invalid_argument("unknown package " + *package);

  // The assets directory is made absolute because the .rc script names the pictures by these
  // paths, which must still resolve wherever the script is compiled.
  const PackageResources resources = collect_package_resources(*row, fs::absolute(*assets));
  write_file(*res, write_res_file(resources));
  if (const std::string* rc = option("--rc")) {
    const fs::path rc_path = fs::absolute(*rc);
    // Side files are named from the .rc path without its extension: for /out/pkg.rc the stem is
    // /out/pkg, and the package info goes to /out/pkg.packageinfo.bin.
    const fs::path stem = rc_path.parent_path() / rc_path.stem();
    const RcScript script = write_rc_script(resources, stem.string());
    for (const RcScript::SideFile& side : script.side_files) write_file(side.name, side.bytes);
    write_text(rc_path, script.text);
  }
  return 0;
}

int run(std::span<char*> args) {
  // draw and list are matched by exact argument counts first; anything else is parsed as option
  // pairs.
  if (args.size() == 3 && std::string_view(args[1]) == "draw") return draw(args[2]);
  if (args.size() == 2 && std::string_view(args[1]) == "list") {
    for (const PackageRow& row : package_table()) std::cout << row.name << '\n';
    return 0;
  }
  // Options come as name-value pairs after the program name, so a valid count is odd: three
  // options give 1 + 6 = 7.
  if (args.size() < 2 || args.size() % 2 == 0) throw std::invalid_argument(std::string(kUsage));
  std::map<std::string, std::string, std::less<>> options;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::string_view name = args[i];
    if (name != "--package" && name != "--assets" && name != "--res" && name != "--rc") {
      throw std::invalid_argument("unknown option " + std::string(name) + "\n" + std::string(kUsage));
    }
    // A repeated option keeps its last value.
    options[std::string(name)] = args[i + 1];
  }
  return generate(options);
}

}  // namespace

// Every error, bad usage included, is printed to stderr with the program's name and ends with exit
// status 1.
int main(int argc, char** argv) {
  try {
    return run(std::span(argv, static_cast<std::size_t>(argc)));
  } catch (const std::exception& e) {
    std::cerr << "korlix_resgen: " << e.what() << '\n';
    return 1;
  }
}
