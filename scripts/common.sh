# Shared by the quick-start scripts: install what is missing from Debian's
# packages, then configure and build a preset.
set -euo pipefail

KORLIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KORLIX_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev hdparm)

korlix_install_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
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

# korlix_run_32bit: makes sure this machine can start 32-bit x86 programs.
# A kernel built without 32-bit support answers "Exec format error"; there,
# qemu-user runs them, registered with binfmt_misc (flag F: the interpreter
# is opened now, so it works inside any later mount namespace). Needs root.
# Returns 1, saying why, when 32-bit programs still cannot run; sets
# KORLIX_32BIT_BY_QEMU=yes when they run under qemu-user.
KORLIX_32BIT_BY_QEMU=no
korlix_run_32bit() {
  local probe="$KORLIX_ROOT/build/i686-probe"
  if [ ! -x "$probe" ]; then
    korlix_install_packages gcc-multilib
    mkdir -p "$(dirname "$probe")"
    printf 'int main(void){return 0;}\n' | gcc -m32 -x c -o "$probe" - || return 1
  fi
  local binfmt=/proc/sys/fs/binfmt_misc
  if "$probe" 2>/dev/null; then
    # binfmt_misc comes before the kernel's own loader: with a qemu entry
    # enabled, 32-bit programs run under qemu even on a kernel that could
    # run them itself.
    if grep -qx enabled "$binfmt/qemu-i386" 2>/dev/null; then KORLIX_32BIT_BY_QEMU=yes; fi
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "This kernel cannot run 32-bit programs, and only root can register qemu-user for them."
    return 1
  fi
  korlix_install_qemu_user
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
  # An entry that names another interpreter gives way to ours.
  if [ -e "$binfmt/qemu-i386" ] && ! grep -qx "interpreter /usr/bin/qemu-i386-static" "$binfmt/qemu-i386"; then
    echo -1 >"$binfmt/qemu-i386" 2>/dev/null || true
  fi
  if [ -e "$binfmt/register" ] && [ ! -e "$binfmt/qemu-i386" ]; then
    # ELF, 32-bit, little-endian, version 1, executable or shared object, i386.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      >"$binfmt/register" 2>/dev/null || true
  fi
  if "$probe" 2>/dev/null; then
    echo "This kernel cannot run 32-bit programs: running them under qemu-user."
    KORLIX_32BIT_BY_QEMU=yes
    return 0
  fi
  echo "This kernel cannot run 32-bit programs, and qemu-user could not be registered for them."
  return 1
}

# korlix_install_qemu_user: qemu-user 8 or later. Debian 12's own qemu 7.2
# runs the 32-bit suite, but it starts a 32-bit Wine program in about 50
# seconds (its page bookkeeping is slow with Wine's large reservations) where
# qemu 10 from bookworm-backports takes about one.
korlix_install_qemu_user() {
  if qemu-i386-static --version 2>/dev/null | grep -Eq "version ([89]|[1-9][0-9])\."; then return 0; fi
  local codename=""
  [ ! -r /etc/os-release ] || codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  if [ "$codename" != bookworm ]; then
    korlix_install_packages qemu-user-static
    return 0
  fi
  local list=/etc/apt/sources.list.d/korlix-bookworm-backports.sources
  if [ ! -e "$list" ]; then
    echo "Adding bookworm-backports for qemu-user 10"
    printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' >"$list"
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user-static >/dev/null
}
