// ppdev's PPCLAIM, never waiting long. The kernel waits for a busy port
// inside the ioctl while holding a lock that every ppdev call of every
// process takes, the holder's release too: a claim that waits for another
// process that itself waits on that lock never ends. So the wait is cut
// short by a timer signal aimed at this thread.
#pragma once

namespace korlix::host {

// Claims the port of the open ppdev descriptor `fd`: 0, EBUSY when it was
// still held after `wait_ms`, or another errno.
int claim_parport(int fd, unsigned wait_ms);

}  // namespace korlix::host
