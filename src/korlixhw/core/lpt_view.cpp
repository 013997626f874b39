/*
 * Fills each zero entry of a firmware LPT table, in order, with the next found port base that is
 * nonzero and not already in the table.
 */
#include <korlix/korlixhw/lpt_view.h>

namespace korlix::korlixhw {

LptWords lpt_view(const LptWords& firmware, std::span<const ParallelPortFound> found) noexcept {
  LptWords view = firmware;
  std::size_t next = 0;  // the next port found that may fill an empty entry
  for (std::uint16_t& entry : view) {
    if (entry != 0) continue;
    for (; next < found.size(); ++next) {
      const std::uint16_t base = found[next].base;
      const bool listed = base == 0 || base == firmware[0] || base == firmware[1] || base == firmware[2];
      if (!listed) break;
    }
    // Found ports ran out, so the remaining empty entries stay zero.
    if (next == found.size()) break;
    entry = found[next++].base;
  }
  return view;
}

}  // namespace korlix::korlixhw
