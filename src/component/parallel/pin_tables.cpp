// The pin tables of the 25-pin connector of a PC parallel port.
//
//   pin  register  inverted  bit   signal
//    1   control      yes    0x01  nStrobe
//   2-9  data         no     0x01..0x80  D0..D7
//   10   status       no     0x40  nAck
//   11   status       yes    0x80  Busy
//   12   status       no     0x20  PaperEnd
//   13   status       no     0x10  Select
//   14   control      yes    0x02  nAutoFeed
//   15   status       no     0x08  nError
//   16   control      no     0x04  nInit
//   17   control      yes    0x08  nSelectIn

#include <Port_32.h>

namespace Port_32 {

TPinTable PinsPort = {{2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 1, 2, 2}};
TPinTable Negative = {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}};
TPinTable MaskPins = {{0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x40, 0x80, 0x20, 0x10, 0x02, 0x08, 0x04, 0x08}};

}  // namespace Port_32
