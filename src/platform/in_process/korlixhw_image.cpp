/*
 * Loads the driver into the in-process Windows and runs it there. KorlixhwImage::load builds a
 * RunningDriver around the driver core on the board's hardware and starts it with the service's
 * Parameters, or with the home's rules in their place. The driver is handed back only when that
 * start succeeds; otherwise the refusal is filled in. The running driver gives each opened handle
 * a context number and keeps its file state in a map. device_control finds that state, lets the
 * fault plan fail a request or answer it without work, and otherwise passes it to the core.
 */
#include "korlixhw_image.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <korlix/korlixhw/driver.h>
#include <korlix/machine/last_found.h>

namespace korlix::in_process {
namespace {

using machine::DriverCompletion;
using machine::Source;

// The values of the service's Parameters key the driver reads.
constexpr const char* kAllowedGroup = "AllowedGroup";
constexpr const char* kPorts = "Ports";

// A SID as Windows writes it: S-1-authority-sub-...
std::string sid_text(const korlixhw::Sid& sid) {
  const auto bytes = sid.binary();
  std::uint64_t authority = 0;
  // The authority is the six bytes after the revision and the sub-authority count, read high byte
  // first: bytes 00 00 00 00 00 05 give 5.
  for (unsigned i = 0; i < 6; ++i) authority = authority << 8 | bytes[2 + i];
  std::string text = "S-" + std::to_string(bytes[0]) + "-" + std::to_string(authority);
  // bytes[1] counts the sub-authorities, each four bytes from offset 8 and read low byte first: 20
  // 00 00 00 gives 32.
  for (std::size_t n = 0; n < bytes[1]; ++n) {
    std::uint32_t sub = 0;
    for (unsigned i = 0; i < 4; ++i) sub |= std::uint32_t{bytes[8 + 4 * n + i]} << (8 * i);
    text += "-" + std::to_string(sub);
  }
  return text;
}

class RunningDriver final : public machine::KernelDriver {
 public:
  RunningDriver(korlixhw::Hardware& hardware, machine::Flavour flavour, korlixhw::Log& log, machine::Journal& journal,
                machine::FaultPlan& faults, const std::optional<KorlixhwImage::HomeRules>& rules)
      : core_(hardware, flavour, &log), journal_(journal), faults_(faults), rules_(rules) {}

  // The driver's unload: no handle outlives it, and the machine gets back
  // what the start took.
  ~RunningDriver() override {
    // Handles and hardware exist to give back only after a start that succeeded, so a refused
    // start leaves nothing to close or stop.
    if (!started_) return;
    for (auto& [context, file] : files_) core_.close(file);
    core_.stop();
  }
  RunningDriver(const RunningDriver&) = delete;
  RunningDriver& operator=(const RunningDriver&) = delete;

  korlixhw::Status start(const machine::ServiceParameters& parameters) {
    // A missing value reads as an empty view, not an error; the views borrow the strings held in
    // `parameters`.
    const auto value = [&](const char* name) -> std::string_view {
      const auto it = parameters.find(name);
      return it != parameters.end() ? std::string_view(it->second) : std::string_view();
    };
    korlixhw::Settings settings{.allowed_group = value(kAllowedGroup),
                                .ports = value(kPorts),
                                .allowed_group_source = "Parameters\\AllowedGroup",
                                .ports_source = "Parameters\\Ports"};
    // The home's rules replace only the ports and their source; the allowed group still comes from
    // Parameters. ports_source points into the image's `rules_`, which the image keeps.
    if (rules_) {
      settings.ports = rules_->ports;
      settings.ports_source = rules_->ports_source.c_str();
    }
    const korlixhw::Status status = core_.start(settings);
    started_ = status == korlixhw::kSuccess;
    return status;
  }
  const char* start_refusal() const noexcept { return core_.start_refusal(); }

  std::vector<std::string> device_openers() const override {
    std::vector<std::string> sids;
    // Each SID the core lets open the device, in Windows text form.
    for (const korlixhw::Sid& sid : core_.device_access().allowed()) sids.push_back(sid_text(sid));
    return sids;
  }

  std::uint32_t open(bool administrator, std::uint64_t& context) override {
    korlixhw::FileState file;
    // The I/O manager let the opener in: one of Administrators, or of the
    // group the device names.
    if (rules_) administrator = rules_->administrator;
    const korlixhw::Caller caller = administrator ? korlixhw::Caller::administrator : korlixhw::Caller::allowed_group;
    // A refused open takes no context and stores nothing.
    if (const korlixhw::Status status = core_.open(file, caller); status != korlixhw::kSuccess) return status;
    // Contexts count up from 1 and are never reused, so a closed handle's number cannot reach a
    // later handle's state.
    context = next_context_++;
    files_[context] = file;
    return korlixhw::kSuccess;
  }

  void close(std::uint64_t context) override {
    const auto it = files_.find(context);
    // An unknown or already closed context is ignored, so closing twice does nothing.
    if (it == files_.end()) return;
    core_.close(it->second);
    last_file_.forget(context);
    files_.erase(it);
  }

  DriverCompletion device_control(std::uint64_t context, std::uint32_t code, std::span<std::uint8_t> buffer,
                                  std::uint32_t in_size, std::uint32_t out_size) override {
    // An unknown context gives null, which still goes to the core. The fault plan is asked only
    // for a known handle while it is not idle. It can name only requests that the core maps to a
    // function number.
    korlixhw::FileState* const file = last_file_.find(files_, context);
    if (file != nullptr && !faults_.idle()) {
      if (const auto number = korlixhw::answered_function(core_.flavour(), code)) {
        if (const auto injected = faults_.check_driver_request(korlixhw::function_name(*number))) {
          return answer_injected(*number, *injected, out_size);
        }
      }
    }
    const korlixhw::Completion done = core_.device_control(file, code, buffer, in_size, out_size);
    // The core's error and information (the bytes returned) pass through unchanged.
    return DriverCompletion{done.error, done.information};
  }

  std::size_t mapping_count() const override {
    std::size_t n = 0;
    for (const auto& [context, file] : files_) n += file.mapping_count;
    return n;
  }

 private:
  // An injected success stands for a driver that answers without doing the
  // work: the caller gets its own input back.
  DriverCompletion answer_injected(std::uint32_t number, std::uint32_t error, std::uint32_t out_size) {
    const char* name = korlixhw::function_name(number);
    // A success reports out_size bytes returned, so a caller checking for a full answer accepts
    // it, although the buffer still holds what it sent.
    if (error == win32::ERROR_SUCCESS) {
      journal_.record(Source::driver, name, "", "answered without work", 0, false, true);
      return DriverCompletion{win32::ERROR_SUCCESS, out_size};
    }
    // An injected failure returns no bytes and is journaled as injected.
    journal_.record(Source::driver, name, "", "failed", error, true, true);
    return DriverCompletion{error, 0};
  }

  korlixhw::Driver core_;
  machine::Journal& journal_;
  machine::FaultPlan& faults_;
  std::map<std::uint64_t, korlixhw::FileState> files_;
  machine::LastFound<std::uint64_t, korlixhw::FileState> last_file_;  // a program sends its requests on one handle
  std::uint64_t next_context_ = 1;
  bool started_ = false;
  // This is a reference to the image's member, so the image must outlive every driver it loaded.
  const std::optional<KorlixhwImage::HomeRules>& rules_;
};

}  // namespace

std::unique_ptr<machine::KernelDriver> KorlixhwImage::load(machine::Flavour flavour,
                                                           const machine::ServiceParameters& parameters,
                                                           Refusal& refusal) {
  // On a refused start the unique_ptr destroys the driver, and because started_ stays false its
  // destructor does nothing.
  auto driver = std::make_unique<RunningDriver>(hardware_, flavour, log_, journal_, faults_, rules_);
  if (const korlixhw::Status status = driver->start(parameters); status != korlixhw::kSuccess) {
    const char* why = driver->start_refusal();
    // When the core gives no reason, a fixed one is used.
    refusal = Refusal{status, why != nullptr ? why : "the driver's start failed"};
    return nullptr;
  }
  return driver;
}

}  // namespace korlix::in_process
