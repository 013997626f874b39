/*
 * Loads component packages from shared libraries and keeps them installed on a design host.
 * LoadPackage opens a library and checks three entry points, an information table it can read and
 * a package name not loaded yet. It then runs the initialize entry and wraps the library in a
 * TPackage, whose install calls each unit's Register procedure and records the palette entries
 * that appeared. The host's palette lists every package's entries in load order. Destroying a
 * package unregisters those entries, runs finalize and closes the library.
 */
#include <korlix/vcl/design_host.h>

#include <dlfcn.h>

#include <algorithm>

#include <korlix/vcl/classes.h>

#include <korlix/base/ascii.h>

namespace korlix::vcl {
namespace {

using EntryPoint = void (*)();
using InfoEntryPoint = const TPackageInfoTable* (*)();

// Null when the library has no such symbol; each caller tests the result.
void* entry(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace

TPackage::TPackage(std::string path, void* library, const TPackageInfoTable* info)
    : path_(std::move(path)), library_(library), info_(info) {}

void TPackage::install() {
  const auto before = Palette();
  // What the Register procedures added, kept even when one of them throws:
  // the package's destructor takes it off the palette again before its code
  // goes.
  const auto note_added = [&] {
    for (const TPaletteEntry& e : Palette()) {
      const bool old = std::any_of(before.begin(), before.end(), [&](const TPaletteEntry& b) {
        return b.component == e.component && b.page == e.page;
      });
      if (!old) components_.push_back(e);
    }
  };
  try {
    for (std::uint32_t i = 0; i < info_->unit_count; ++i) {
      if (info_->units[i].Register != nullptr) info_->units[i].Register();
    }
  } catch (...) {
    note_added();
    throw;
  }
  note_added();
}

TPackage::~TPackage() {
  // Recorded entries are unregistered first; finalize runs only when its entry is found, and the
  // library is closed last.
  for (const TPaletteEntry& e : components_) UnRegisterComponent(*e.component);
  if (auto finalize = reinterpret_cast<EntryPoint>(entry(library_, kFinalizeEntry))) finalize();
  ::dlclose(library_);
}

TDesignHost::~TDesignHost() {
  // Last loaded, first unloaded: as the packages came, in reverse.
  while (!packages_.empty()) packages_.pop_back();
}

TPackage& TDesignHost::LoadPackage(const std::string& path) {
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    throw EPackageError("cannot load " + path + ": " + (why != nullptr ? why : "unknown error"));
  }
  const auto close_on_error = [&](const std::string& why) {
    ::dlclose(library);
    throw EPackageError(path + ": " + why);
  };
  const auto info_entry = reinterpret_cast<InfoEntryPoint>(entry(library, kPackageInfoEntry));
  const auto initialize = reinterpret_cast<EntryPoint>(entry(library, kInitializeEntry));
  // All three entry points are required here, although finalize is looked up again only when the
  // package is destroyed.
  if (info_entry == nullptr || initialize == nullptr || entry(library, kFinalizeEntry) == nullptr) {
    close_on_error("not a package: its entry points are missing");
  }
  const TPackageInfoTable* info = info_entry();
  // The version is checked before any other field is trusted, and a table that declares units must
  // have a units array.
  if (info == nullptr || info->version != kPackageInfoTableVersion || info->package == nullptr ||
      (info->unit_count != 0 && info->units == nullptr)) {
    close_on_error("its package information table is not one this host reads");
  }
  for (const auto& loaded : packages_) {
    // Names are compared case-insensitively, and before initialize runs, so a duplicate never runs
    // the library's start-up code.
    if (base::iequals(loaded->name(), info->package)) close_on_error("a package of that name is loaded already");
  }
  try {
    // No TPackage exists yet, so a throwing initialize only closes the library and finalize does
    // not run.
    initialize();
  } catch (...) {
    ::dlclose(library);
    throw;
  }
  // From here the package closes itself: its shut-down runs and its library
  // goes, whatever happens.
  auto package = std::unique_ptr<TPackage>(new TPackage(path, library, info));
  // Any exception unwinds through package, whose destructor unregisters what install recorded,
  // runs finalize and closes the library.
  try {
    package->install();
  } catch (const EClassError& e) {
    // Another package registered a class of the same name (two builds of the
    // component): this one cannot be installed beside it.
    throw EPackageError(path + ": " + e.what());
  }
  // Stored only after install succeeded; the returned reference stays valid until the package is
  // unloaded, because the vector holds pointers.
  packages_.push_back(std::move(package));
  return *packages_.back();
}

void TDesignHost::UnloadPackage(std::string_view name) {
  // Destroys each package whose name matches case-insensitively; an unknown name does nothing.
  std::erase_if(packages_, [&](const std::unique_ptr<TPackage>& p) { return base::iequals(p->name(), name); });
}

std::vector<TPaletteEntry> TDesignHost::Palette() const {
  std::vector<TPaletteEntry> entries;
  for (const auto& p : packages_) entries.insert(entries.end(), p->components().begin(), p->components().end());
  return entries;
}

TComponent* TDesignHost::CreateComponent(std::string_view class_name, TComponent* owner) const {
  // The first entry in load order whose name matches and that has a create function wins; with
  // none, EPackageError.
  for (const TPaletteEntry& e : Palette()) {
    if (base::iequals(e.component->name, class_name) && e.component->create != nullptr) {
      return e.component->create(owner);
    }
  }
  throw EPackageError("the palette has no component class " + std::string(class_name));
}

}  // namespace korlix::vcl
