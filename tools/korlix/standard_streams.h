// korlix's standard streams, as a well-behaved command-line program keeps
// them: every write is checked, up to the last one at exit.
#pragma once

namespace korlix::cli {

// Puts a stand-in on each of descriptors 0, 1 and 2 that the program was
// started without, opened so that using it fails as using the closed
// stream would (writes to 1 and 2 fail with EBADF, reads from 0 too).
// Nothing korlix opens afterwards can land there: a file it writes would
// otherwise take descriptor 1 and receive what is meant for the terminal.
void hold_closed_standard_streams() noexcept;

// Flushes and closes standard output (and flushes standard error) at the
// end of the program. Returns `status`, or a failing status with a message
// on standard error when anything written to standard output was lost (a
// full disk, a closed stream, a broken pipe).
int finish_standard_streams(int status) noexcept;

}  // namespace korlix::cli
