#include "korlixhw_image.h"

#include <map>
#include <string>

#include <korlix/korlixhw/driver.h>
#include <korlix/machine/last_found.h>

namespace korlix::in_process {
namespace {

using machine::DriverCompletion;
using machine::Source;

class RunningDriver final : public machine::KernelDriver {
 public:
  RunningDriver(korlixhw::Hardware& hardware, machine::Flavour flavour, korlixhw::Log& log, machine::Journal& journal,
                machine::FaultPlan& faults)
      : core_(hardware, flavour, &log), journal_(journal), faults_(faults) {}

  // The driver's unload: no handle outlives it, and the machine gets back
  // what the start took.
  ~RunningDriver() override {
    if (!started_) return;
    for (auto& [context, file] : files_) core_.close(file);
    core_.stop();
  }
  RunningDriver(const RunningDriver&) = delete;
  RunningDriver& operator=(const RunningDriver&) = delete;

  korlixhw::Status start() {
    const korlixhw::Status status = core_.start();
    started_ = status == korlixhw::kSuccess;
    return status;
  }

  std::uint64_t open() override {
    const std::uint64_t context = next_context_++;
    korlixhw::Driver::open(files_[context]);
    return context;
  }

  void close(std::uint64_t context) override {
    const auto it = files_.find(context);
    if (it == files_.end()) return;
    core_.close(it->second);
    last_file_.forget(context);
    files_.erase(it);
  }

  DriverCompletion device_control(std::uint64_t context, std::uint32_t code, std::span<std::uint8_t> buffer,
                                  std::uint32_t in_size, std::uint32_t out_size) override {
    korlixhw::FileState* const file = last_file_.find(files_, context);
    if (file != nullptr && !faults_.idle()) {
      if (const auto number = korlixhw::answered_function(core_.flavour(), code)) {
        if (const auto injected = faults_.check_driver_request(korlixhw::function_name(*number))) {
          return answer_injected(*number, *injected, out_size);
        }
      }
    }
    const korlixhw::Completion done = core_.device_control(file, code, buffer, in_size, out_size);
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
    if (error == win32::ERROR_SUCCESS) {
      journal_.record(Source::driver, name, "", "answered without work", 0, false, true);
      return DriverCompletion{win32::ERROR_SUCCESS, out_size};
    }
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
};

}  // namespace

std::unique_ptr<machine::KernelDriver> KorlixhwImage::load(machine::Flavour flavour, Refusal& refusal) {
  auto driver = std::make_unique<RunningDriver>(hardware_, flavour, log_, journal_, faults_);
  if (const korlixhw::Status status = driver->start(); status != korlixhw::kSuccess) {
    const char* why = hardware_.failure_detail();
    refusal = Refusal{status, why != nullptr ? why : "the driver's start failed"};
    return nullptr;
  }
  return driver;
}

}  // namespace korlix::in_process
