// Loads each package given on the command line with dlopen, resolving every
// symbol at once, and reads its package table: the package must find the
// libraries it needs by itself, wherever the installed tree is.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <korlix/vcl/package.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: package_loader PACKAGE...\n");
    return 2;
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const char* path = argv[i];
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "FAILED: dlopen(%s): %s\n", path, dlerror());
      ++failures;
      continue;
    }
    using Entry = const korlix::vcl::TPackageInfoTable* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, korlix::vcl::kPackageInfoEntry));
    const korlix::vcl::TPackageInfoTable* table = entry != nullptr ? entry() : nullptr;
    // The file kxpack_b.so holds the package kxpack_b.
    std::string stem = std::strrchr(path, '/') != nullptr ? std::strrchr(path, '/') + 1 : path;
    stem = stem.substr(0, stem.find('.'));
    if (table == nullptr || table->version != korlix::vcl::kPackageInfoTableVersion || stem != table->package) {
      std::fprintf(stderr, "FAILED: %s has no package table of its own\n", path);
      ++failures;
      continue;
    }
    std::printf("loaded %s (package %s, %u units)\n", path, table->package, static_cast<unsigned>(table->unit_count));
  }
  return failures == 0 ? 0 : 1;
}
