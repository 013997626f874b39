# The Windows builds, sourced by scripts/test: the 32-bit DLLs and programs,
# whose suite runs under Debian's 32-bit Wine (on a kernel without 32-bit
# support, with qemu-user beneath it; both are ./scripts/setup-host's to
# install), and the 64-bit build, whose suite runs under the 64-bit Wine. Both
# share one Wine prefix inside the build directory.
KORLIX_WINDOWS_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
                         googletest wine wine64)

# korlix_wine_prefix DIR: a Wine prefix in DIR, made once (wineboot takes a
# while), and a wine server that stays up meanwhile, so that each of the many
# test programs starts in a fraction of a second instead of starting Wine anew.
korlix_wine_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  # A prefix made before the 32-bit Wine was installed has no 32-bit half,
  # and wineboot cannot add one to it: it is made anew (it holds nothing
  # but what the tests put there).
  if [ -f "$WINEPREFIX/system.reg" ] && [ -x /usr/lib/wine/wine ] &&
     [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    echo "Making the Wine prefix $WINEPREFIX anew, with its 32-bit half"
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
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

# korlix_check_wine32: whether the 32-bit suite can run under Debian's 32-bit
# Wine; where it cannot, KORLIX_NO_WINE32 says why. Installing that Wine adds
# the i386 architecture to dpkg, which only ./scripts/setup-host does.
korlix_check_wine32() {
  if ! korlix_check_32bit; then
    KORLIX_NO_WINE32="$KORLIX_NO_32BIT"
  elif [ ! -x /usr/lib/wine/wine ]; then
    KORLIX_NO_WINE32="Debian's 32-bit Wine (wine32:i386) is not installed"
  else
    return 0
  fi
  return 1
}

korlix_test_windows() {
  korlix_install_packages "${KORLIX_PACKAGES[@]}" "${KORLIX_WINDOWS_PACKAGES[@]}"
  local win32=yes
  korlix_check_wine32 || win32=no
  cd "$KORLIX_ROOT"
  local preset
  for preset in windows-i686 windows-x64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
  done
  korlix_wine_prefix "$KORLIX_ROOT/build/wine-prefix"
  # In CI nothing of ours may outlive the run.
  if [ "${CI:-}" = true ]; then trap 'wineserver -k >/dev/null 2>&1 || true' EXIT; fi
  # Now and then Wine loses a program's connection to its server before the
  # program runs ("wine client error:0: recvmsg: Connection reset by peer",
  # the test failing within 0.02 s): a test that fails is run once more, and
  # only one that fails twice fails the suite.
  local again=(--repeat until-pass:2)
  ctest --preset windows-x64 "${again[@]}"
  # What the real driver costs per request, against an empty request: the
  # line reports the goal met or missed; a timing under Wine fails nothing.
  "$KORLIX_ROOT/scripts/wine-driver" "$KORLIX_ROOT/build/windows-x64/bin/korlix_driver_bench.exe"
  if [ "$win32" = yes ]; then
    # Wine's own signal handler runs before the port trap's, and qemu-user
    # enters it with the direction flag the program left set (a real kernel
    # clears it): after a trapped STD; REP INSB, Wine's handler copies
    # backwards and the process dies inside Wine. That one test runs only
    # where 32-bit programs run without qemu. (Each test program runs all
    # its tests in one process here: GoogleTest's own filter leaves it out.)
    local skip=()
    [ "$KORLIX_32BIT_BY_QEMU" = no ] || skip=(env GTEST_FILTER='-PortTrapTest.DirectionFlagWalksDownwards')
    "${skip[@]}" ctest --preset windows-i686 "${again[@]}"
  else
    korlix_tests_not_run "32-bit Windows" "$KORLIX_NO_WINE32"
  fi
}
