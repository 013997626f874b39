// The driver's events as the board's journal keeps them (korlix --trace):
// the requests made for every port access as numbers, their text made when
// somebody reads it; the rarer ones (refusals, mappings, identification) as
// text at once.
#pragma once

#include <korlix/korlixhw/event.h>
#include <korlix/machine/journal.h>

namespace korlix::in_process {

class DriverJournal final : public korlixhw::Log {
 public:
  explicit DriverJournal(machine::Journal& journal) : journal_(journal) {}
  void report(const korlixhw::Event& event) noexcept override;

 private:
  machine::Journal& journal_;
};

}  // namespace korlix::in_process
