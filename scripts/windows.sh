# The Windows builds, sourced by scripts/test: the 32-bit DLLs and programs,
# whose suite runs under Debian's 32-bit Wine (on a kernel without 32-bit
# support, with qemu-user beneath it), and the 64-bit build, whose suite runs
# under the 64-bit Wine. Both share one Wine prefix inside the build directory.
KORLIX_WINDOWS_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
                         googletest wine wine64)

# korlix_wine_prefix DIR: a Wine prefix in DIR, made once (wineboot takes a
# while), and a wine server that stays up meanwhile, so that each of the many
# test programs starts in a fraction of a second instead of starting Wine anew.
korlix_wine_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
  elif [ -x /usr/lib/wine/wine ] && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    echo "Adding the 32-bit half to the Wine prefix $WINEPREFIX"
    wineboot -u </dev/null >/dev/null 2>&1
    wineserver -w
  fi
  # A server left over from an earlier run of this prefix may be one that
  # goes away between two tests; start afresh with one that stays up for 15
  # minutes after its last program, detached from our output.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p900 </dev/null >/dev/null 2>&1
  # The first program of a session starts Wine's own services (services.exe,
  # explorer, ...), which live on with the server and inherit that program's
  # output: started by a test, they would hold ctest's pipe open, and ctest
  # would wait for them. Bring them up here, detached.
  local wine64=/usr/lib/wine/wine64
  [ -x "$wine64" ] || wine64="$(command -v wine64)"
  "$wine64" cmd /c exit </dev/null >/dev/null 2>&1
}

# korlix_install_wine32: Debian's 32-bit Wine (the i386 architecture's
# wine32), on a machine that can start 32-bit programs. Returns 1, saying
# why, where it cannot be had.
korlix_install_wine32() {
  korlix_run_32bit || return 1
  [ -x /usr/lib/wine/wine ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Only root can add Debian's i386 architecture for the 32-bit Wine."
    return 1
  fi
  echo "Installing Debian's 32-bit Wine (wine32:i386)"
  dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
}

korlix_test_windows() {
  korlix_install_packages "${KORLIX_PACKAGES[@]}" "${KORLIX_WINDOWS_PACKAGES[@]}"
  # Before the prefix is made and the 32-bit build configured: the prefix
  # then gets its 32-bit half, and the build finds the 32-bit loader.
  local win32=yes
  korlix_install_wine32 || win32=no
  cd "$KORLIX_ROOT"
  local preset
  for preset in windows-i686 windows-x64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
  done
  korlix_wine_prefix "$KORLIX_ROOT/build/wine-prefix"
  # In CI nothing of ours may outlive the run.
  if [ "${CI:-}" = true ]; then trap 'wineserver -k >/dev/null 2>&1 || true' EXIT; fi
  ctest --preset windows-x64
  if [ "$win32" = yes ]; then
    # Wine's own signal handler runs before the port trap's, and qemu-user
    # enters it with the direction flag the program left set (a real kernel
    # clears it): after a trapped STD; REP INSB, Wine's handler copies
    # backwards and the process dies inside Wine. That one test runs only
    # where 32-bit programs run without qemu.
    local skip=()
    [ "$KORLIX_32BIT_BY_QEMU" = no ] || skip=(--exclude-regex '^PortTrapTest\.DirectionFlagWalksDownwards$')
    ctest --preset windows-i686 "${skip[@]}"
  else
    echo "The 32-bit Windows build compiled; its tests are not run here."
  fi
}
