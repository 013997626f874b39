// Prints a file on the printer at LPT1 with the printing library.
//
//   korlix_print_file [--batch] FILE
//
// Byte by byte, or with --batch as port command lists: the handshake of a
// few thousand bytes goes to the driver in one request, and the driver waits
// on busy itself. When the printer stops taking bytes (out of paper,
// offline, in error, or hung), the run says how many went out; printing the
// rest of the file from there, once the printer is back, prints every byte
// exactly once. With no setup it runs on the embedded emulated PC, whose
// LPT1 has a printer online with paper; on Windows with the KORLIXHW driver,
// or on Linux with KORLIX_PLATFORM=host (root, or a user in group lp where
// the kernel drives the port), it prints on the real one.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <Port_32.h>
#include <korlix/printing/centronics.h>

int main(int argc, char** argv) {
  const bool batch = argc == 3 && std::strcmp(argv[1], "--batch") == 0;
  if (argc != 2 && !batch) {
    std::fprintf(stderr, "usage: %s [--batch] FILE\n", argv[0]);
    return 2;
  }
  const char* path = argv[argc - 1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  const std::vector<std::uint8_t> text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  auto printer = std::make_unique<Port_32::TKorlix>(nullptr);
  if (!printer->OpenDriver()) {
    std::fputs("The KORLIXHW driver could not be opened.\n", stderr);
    return 1;
  }
  printer->SetLPTNumber(1);

  const centronics::Result result =
      batch ? centronics::print_batched(*printer, text) : centronics::print(*printer, text);
  printer->CloseDriver();

  if (result.stop != centronics::Stop::none && result.sent < text.size()) {
    std::fprintf(stderr, "Printing stopped after %zu of %zu bytes: %s.\n", result.sent, text.size(),
                 centronics::describe(result.stop));
    std::fprintf(stderr, "Printing the file again from offset %zu goes on where it stopped.\n", result.sent);
    return 1;
  }
  std::printf("Printed %zu bytes.\n", result.sent);
  return 0;
}
