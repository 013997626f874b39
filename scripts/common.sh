# Shared by the quick-start scripts: install what is missing from Debian's
# packages, then configure and build a preset.
set -euo pipefail

KORLIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Tests and the demo run on the emulated PC, whatever the shell chose for
# programs of its own: nothing here touches this machine's ports.
unset KORLIX_PLATFORM KORLIX_HOST_PORTS
# The Python package's tests need python3 with pytest when the build is
# configured, as CMake registers them only where they can run.
KORLIX_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev hdparm libcap2-bin
  python3-pytest python3-venv python3-pip)
# What the test suite reads korlix's output with, beyond the build's needs:
# sigrok's decoders and GTKWave's VCD tools check the pins' waveforms.
KORLIX_TEST_PACKAGES=(sigrok-cli gtkwave)
# What only the API reference (./scripts/docs) is built with.
KORLIX_DOCS_PACKAGES=(doxygen)

korlix_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

korlix_install_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    korlix_installed "$pkg" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# korlix_build PRESET [TARGET...]
korlix_build() {
  local preset="$1"
  shift
  korlix_install_packages "${KORLIX_PACKAGES[@]}"
  # The 32-bit build needs the multilib compiler and runtime.
  [ "$preset" != i686 ] || korlix_install_packages g++-multilib
  cd "$KORLIX_ROOT"
  cmake --preset "$preset" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}

# Running 32-bit x86 programs. A kernel built without 32-bit support answers
# "Exec format error"; there, qemu-user runs them, registered with
# binfmt_misc. Registering it, like every other change to the whole system,
# is ./scripts/setup-host's: the test scripts only look.
KORLIX_BINFMT=/proc/sys/fs/binfmt_misc

# korlix_write_32bit_probe FILE: the smallest 32-bit x86 program, one that
# exits with 0. Static and written byte by byte, it needs neither a compiler
# nor 32-bit libraries, so whether it starts tells about the kernel and
# binfmt_misc alone, even before anything is installed.
korlix_write_32bit_probe() {
  {
    # ELF header: 32-bit, little-endian, executable, i386, entry 0x08048054,
    # its one program header right after it.
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08'
    printf '\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'
    # Program header: the whole file (93 bytes), readable and executable, at 0x08048000.
    printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00'
    printf '\x05\x00\x00\x00\x00\x10\x00\x00'
    # mov eax, 1 (exit); xor ebx, ebx; int 0x80
    printf '\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80'
  } >"$1"
  chmod +x "$1"
}

# korlix_32bit_runs PROBE: whether PROBE, written by korlix_write_32bit_probe,
# starts here; sets KORLIX_32BIT_BY_QEMU=yes when it runs under qemu-user.
KORLIX_32BIT_BY_QEMU=no
korlix_32bit_runs() {
  "$1" 2>/dev/null || return 1
  # binfmt_misc comes before the kernel's own loader: with a qemu entry
  # enabled, 32-bit programs run under qemu even on a kernel that could run
  # them itself.
  if grep -qx enabled "$KORLIX_BINFMT/qemu-i386" 2>/dev/null; then KORLIX_32BIT_BY_QEMU=yes; fi
}

# korlix_check_32bit: whether this machine starts 32-bit x86 programs, with
# the probe kept in the build directory.
KORLIX_NO_32BIT="this machine cannot start 32-bit x86 programs (its kernel runs none itself, and binfmt_misc has no working interpreter for them)"
korlix_check_32bit() {
  local probe="$KORLIX_ROOT/build/i686-probe"
  mkdir -p "${probe%/*}"
  korlix_write_32bit_probe "$probe"
  korlix_32bit_runs "$probe"
}

# korlix_tests_not_run WHAT WHY: a build compiled but its tests cannot run on
# this machine as it is; says why and what sets it up.
korlix_tests_not_run() {
  echo "The $1 build compiled; its tests are not run here: $2."
  echo "To run them, set this machine up once with 'sudo ./scripts/setup-host' (with --dry-run it only lists what it would change), then run this again."
}
