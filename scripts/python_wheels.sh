# The Python wheels that carry the C library, sourced by scripts/package:
#   ./scripts/package python    build/wheels/korlix-VERSION-py3-none-linux_x86_64.whl
# The wheel holds the package and, inside korlix/ where the package looks
# first, libkorlixc and libkorlixc-a with the korlix libraries they need (all
# found through their $ORIGIN run paths). It is tried the way a lab user
# would: installed offline into a fresh venv with no korlix anywhere else,
# it runs the front page's Python example on the emulated printer.
# The Windows wheels are made with the zips (./scripts/package windows).

# korlix_wheel OUT_DIR TAG FILE[=NAME]...: the wheel's path on stdout.
korlix_wheel() {
  python3 "$KORLIX_ROOT/python/_backend/korlix_backend.py" binary-wheel "$@"
}

# korlix_closure LIST OUTSIDE DIR FILE...: the libraries of DIR that each
# FILE needs, itself and onwards, by the names the loader asks for. LIST
# FILE prints what a file needs; OUTSIDE FILE NAME judges a needed library
# that DIR lacks, and fails the whole when it must not be missing.
korlix_closure() {
  local list="$1" outside="$2" dir="$3"
  shift 3
  local -A seen=()
  local queue=("$@") name needed
  while [ ${#queue[@]} -gt 0 ]; do
    name="${queue[0]}"
    queue=("${queue[@]:1}")
    [ -z "${seen[$name]:-}" ] || continue
    seen[$name]=1
    echo "$name"
    for needed in $("$list" "$dir/$name"); do
      if [ -e "$dir/$needed" ]; then
        queue+=("$needed")
      else
        "$outside" "$name" "$needed" || return 1
      fi
    done
  done
}

korlix_elf_needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# The system's own libraries (libc, libstdc++) are the system's to give.
korlix_elf_outside() { return 0; }

korlix_package_python() {
  korlix_install_packages python3 python3-venv binutils
  local build
  if [ -n "${KORLIX_PACKAGE_BUILD_DIR:-}" ]; then
    build="$(cd "$KORLIX_PACKAGE_BUILD_DIR" && pwd)"
    cmake --build "$build"
  else
    korlix_build release
    build="$KORLIX_ROOT/build/release"
  fi
  local out="$KORLIX_ROOT/build/wheels"
  local stage="$build/wheel-stage"
  rm -rf "$stage" "$out"/*-linux_*.whl
  mkdir -p "$out"
  cmake --install "$build" --prefix "$stage" >/dev/null
  local lib
  lib="$(dirname "$(find "$stage" -name libkorlixc.so.1 -print -quit)")"
  [ -e "$lib/libkorlixc.so.1" ] && [ -e "$lib/libkorlixc-a.so.1" ] ||
    { echo "the installed tree has no libkorlixc.so.1 and libkorlixc-a.so.1" >&2; return 1; }
  local files=() name
  local names
  names="$(korlix_closure korlix_elf_needed korlix_elf_outside "$lib" libkorlixc.so.1 libkorlixc-a.so.1)"
  for name in $names; do
    files+=("$(readlink -f "$lib/$name")=$name")
  done
  local wheel
  wheel="$(korlix_wheel "$out" linux_x86_64 "${files[@]}")"
  echo "== $wheel"
  unzip -Z1 "$wheel" | sed -n 's|^korlix/\(lib.*\)|  korlix/\1|p'

  echo "== the wheel in a fresh venv, offline, with no other korlix"
  local try="$build/wheel-try"
  rm -rf "$try"
  python3 -m venv "$try/venv"
  "$try/venv/bin/python" -m pip install -q --no-index --no-cache-dir "$wheel"
  # The front page's Python example, cut out as the suite cuts it.
  python3 "$KORLIX_ROOT/tests/docs/doc_examples.py" extract triggers >"$try/example.py"
  # From a directory of its own, with nothing pointing at a library: the
  # package must find the one inside it.
  (cd "$try" && env -u KORLIX_LIBRARY -u KORLIX_LIBRARY_A -u LD_LIBRARY_PATH -u PYTHONPATH \
    "$try/venv/bin/python" example.py) >"$try/example.txt" 2>&1 ||
    { cat "$try/example.txt"; echo "the front page's Python example failed with the installed wheel" >&2; return 1; }
  "$try/venv/bin/python" -c 'import korlix, os; print(korlix.Korlix().library.path)' >"$try/loaded.txt"
  grep -q "^$try/venv/lib/.*/site-packages/korlix/libkorlixc.so.1$" "$try/loaded.txt" ||
    { cat "$try/loaded.txt"; echo "the installed package did not load the library inside it" >&2; return 1; }
  sed 's/^/  /' "$try/example.txt"
  grep -q "^busy (pin 11): " "$try/example.txt" && ! grep -q "^korlix:" "$try/example.txt" ||
    { echo "the front page's Python example did not run on the emulated PC" >&2; return 1; }
  echo "The wheel $wheel passed its checks."
}

# The DLLs Windows itself provides, which a wheel never carries.
KORLIX_WINDOWS_SYSTEM_DLLS="kernel32.dll msvcrt.dll advapi32.dll user32.dll ws2_32.dll ntdll.dll"

KORLIX_OBJDUMP=objdump
korlix_pe_needed() { "$KORLIX_OBJDUMP" -p "$1" | sed -n 's/.*DLL Name: \(.*\)$/\1/p' | tr -d '\r'; }
korlix_pe_outside() {
  grep -qiw -- "$2" <<<"$KORLIX_WINDOWS_SYSTEM_DLLS" && return 0
  echo "$1 needs $2, which is neither beside it nor Windows' own" >&2
  return 1
}

# korlix_windows_wheel TREE TAG OBJDUMP BITS OUT: the wheel for one unpacked
# Windows zip: korlixc.dll and korlixc-a.dll with the DLLs they need, and
# the zip's signed drivers with their certificate under korlix/driver. The
# package loads the DLL inside it (ctypes loads a DLL's own DLLs from its
# folder); what can be checked here without Windows is checked: every DLL
# each one needs is in the wheel or Windows' own, and the package's loader
# reads the library as a PE of the wheel's bitness.
korlix_windows_wheel() {
  local tree="$1" tag="$2" objdump="$3" bits="$4" out="$5"
  local files=() name driver names
  KORLIX_OBJDUMP="$objdump"
  names="$(korlix_closure korlix_pe_needed korlix_pe_outside "$tree/bin" korlixc.dll korlixc-a.dll)"
  for name in $names; do
    files+=("$tree/bin/$name=$name")
  done
  for driver in "$tree"/driver/*/KORLIXHW.SYS "$tree"/driver/*.cer; do
    files+=("$driver=driver/${driver#"$tree"/driver/}")
  done
  local wheel
  wheel="$(korlix_wheel "$out" "$tag" "${files[@]}")"
  local unpacked="$out/check-$tag"
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  unzip -q "$wheel" -d "$unpacked"
  korlix_closure korlix_pe_needed korlix_pe_outside "$unpacked/korlix" korlixc.dll korlixc-a.dll >/dev/null
  PYTHONPATH="$unpacked" python3 -c '
import sys
from korlix import _library
for dll in ("korlixc.dll", "korlixc-a.dll"):
    kind = _library.inspect_binary(sys.argv[1] + "/korlix/" + dll)
    assert kind is not None and kind.format == "PE" and kind.bits == int(sys.argv[2]), (dll, kind)
' "$unpacked" "$bits"
  echo "  $(basename "$wheel"): $(unzip -Z1 "$wheel" | grep -c '^korlix/.*\.\(dll\|SYS\)$') DLLs and drivers, loader checked"
}
