"""In QEMU's guest: a trigger on LPT1 through the korlix package, as a lab
script sends one. Prints the width held and the data lines afterwards, for
the host side to check against what it asked."""

import korlix

with korlix.ParallelPort(1) as port:
    held = port.pulse(0x55, 0.010)
    print("pulse held %d us, data lines afterwards 0x%02X" % (round(held * 1e6), port.readData()))
