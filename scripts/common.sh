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
