# The Windows builds, sourced by scripts/test: the 32-bit DLLs and programs
# (built only: this kernel cannot run 32-bit programs, so there is no 32-bit
# Wine here) and the 64-bit build, whose test suite runs under Wine in a
# prefix of its own inside the build directory.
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

korlix_test_windows() {
  korlix_install_packages "${KORLIX_PACKAGES[@]}" "${KORLIX_WINDOWS_PACKAGES[@]}"
  cd "$KORLIX_ROOT"
  local preset
  for preset in windows-i686 windows-x64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
  done
  korlix_wine_prefix "$KORLIX_ROOT/build/windows-x64/wine-prefix"
  # In CI nothing of ours may outlive the run.
  if [ "${CI:-}" = true ]; then trap 'wineserver -k >/dev/null 2>&1 || true' EXIT; fi
  ctest --preset windows-x64
}
