/*
 * Maps physical memory on behalf of the board and gives the caller a Mapping carrying a fresh
 * token. The view is kept in views_ under that token until unmap erases it. why_ holds the reason
 * for the last map failure and is cleared at the start of each call.
 */
#include <korlix/in_process/board_mappings.h>

#include <new>
#include <optional>
#include <utility>

#include <korlix/machine/bios_data_area.h>

namespace korlix::in_process {

korlixhw::Status BoardMappings::map(std::uint32_t physical, std::uint32_t length, const korlixhw::LptWords& table,
                                    korlixhw::Mapping& mapping) noexcept {
  why_ = nullptr;
  try {
    // The LPT table is written into memory_ on every map, before the view is made.
    machine::set_lpt_table(memory_, table);
    std::optional<machine::MappedView> view = memory_.map(physical, length);
    if (!view) {
      why_ = "no address below 4 GiB";
      return win32::ERROR_NOT_ENOUGH_MEMORY;
    }
    const std::uint64_t token = next_token_++;
    mapping = korlixhw::Mapping{view->address(), view->length(), token};
    views_.emplace(token, std::move(*view));
    return korlixhw::kSuccess;
  } catch (const std::bad_alloc&) {
    why_ = "no memory to keep the mapping";
    return win32::ERROR_NOT_ENOUGH_MEMORY;
  }
}

void BoardMappings::unmap(const korlixhw::Mapping& mapping) noexcept { views_.erase(mapping.token); }

}  // namespace korlix::in_process
