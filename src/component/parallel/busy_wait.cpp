#include "busy_wait.h"

namespace Port_32::parallel {

void busy_wait(Word passes) noexcept {
  for (Word counter = 0; counter != passes; ++counter) {
    asm volatile("" : "+r"(counter));
  }
}

}  // namespace Port_32::parallel
