#!/usr/bin/env bash
# The host platform against QEMU's PC: boots Debian's kernel with a busybox
# initramfs holding korlix in qemu-system-x86_64 -M pc (software emulation,
# no KVM needed), runs korlix --platform host there (guest-init.sh), and
# checks what it found against what QEMU's command line set up: never against
# korlix itself. The kernel and busybox are unpacked from Debian's packages
# into the build directory; nothing is installed for them.
#   tests/qemu/prove.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: prove.sh BUILD_DIR}" && pwd)"
work="$build/qemu"
korlix="$build/tools/korlix/korlix"
boot_timeout="${KORLIX_QEMU_TIMEOUT:-600}"

mkdir -p "$work/debs"
rm -rf "$work/root" "$work/unpacked"
mkdir -p "$work/unpacked"

# unpack PACKAGE: fetched once into build/qemu/debs, unpacked each run.
unpack() {
  local pkg="$1" deb
  deb="$(ls "$work/debs/${pkg}"_*.deb 2>/dev/null | head -n 1 || true)"
  if [ -z "$deb" ]; then
    (cd "$work/debs" && apt-get download -qq "$pkg")
    deb="$(ls "$work/debs/${pkg}"_*.deb | head -n 1)"
  fi
  dpkg-deb -x "$deb" "$work/unpacked"
}
kernel_pkg="$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')"
if [ -z "$kernel_pkg" ]; then
  echo "apt knows no linux-image-amd64: its package lists are missing (apt-get update)" >&2
  exit 1
fi
unpack "$kernel_pkg"
unpack busybox-static
kernel="$(ls "$work"/unpacked/boot/vmlinuz-* | head -n 1)"

# The initramfs: busybox, korlix with every library it loads (each at its own
# path, so the run paths hold), and the files to print.
root="$work/root"
mkdir -p "$root"/{bin,etc,proc,sys,dev,tmp,data,korlix/bin}
cp "$work/unpacked/bin/busybox" "$root/bin/busybox"
for applet in sh mount mkdir sed sync poweroff su cat env; do ln -s busybox "$root/bin/$applet"; done
cp "$here/guest-init.sh" "$root/init"
# Both editions: PutScanCode is edition A's, and korlix runs korlix-a for it.
cp "$korlix" "$korlix-a" "$root/korlix/bin/"
ldd "$korlix" "$korlix-a" | awk '{for (i = 1; i <= NF; i++) if ($i ~ /^\// && $i !~ /:$/) print $i}' | sort -u | while read -r lib; do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
# Every byte value, then random bytes.
{ for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done; head -c 3840 /dev/urandom; } >"$root/data/lpt1.bin"
head -c 4096 /dev/urandom >"$root/data/lpt2.bin"
(cd "$root" && find . | "$work/unpacked/bin/busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initrd.gz"

# The disk QEMU's IDE controller identifies: its texts and geometry are the
# expected values.
model="KORLIX QEMU PROOF DISK"
serial="KXQ0123456789"
firmware="2.5"
cyls=100 heads=16 secs=63
truncate -s $((cyls * heads * secs * 512)) "$work/disk.img"
rm -f "$work/lpt1.out" "$work/lpt2.out"

echo "Booting QEMU's PC (timeout ${boot_timeout} s)..."
start=$(date +%s)
year="$(date -u +%y)"
timeout "$boot_timeout" qemu-system-x86_64 -M pc -m 512 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 i8042.nokbd panic=-1 quiet" \
  -parallel "file:$work/lpt1.out" -parallel "file:$work/lpt2.out" \
  -drive "file=$work/disk.img,if=none,id=disk0,format=raw" \
  -device "ide-hd,drive=disk0,bus=ide.0,unit=0,model=$model,serial=$serial,ver=$firmware,cyls=$cyls,heads=$heads,secs=$secs" \
  </dev/null >"$work/console.log" 2>&1 || true
echo "The guest ran for $(( $(date +%s) - start )) s; its console: $work/console.log"

tr -d '\r' <"$work/console.log" >"$work/console.txt"
failures=0
pass() { echo "  ok    $1"; }
fail() { echo "  FAIL  $1"; failures=$((failures + 1)); }
if ! grep -q '^KX-END' "$work/console.txt"; then
  fail "the guest did not finish its runs (see $work/console.log)"
fi
output() { sed -n "s/^KX-OUT $1 //p" "$work/console.txt"; }
exit_of() { sed -n "s/^KX-EXIT $1 //p" "$work/console.txt"; }
# expect NAME EXIT WHAT PATTERN: the run ended with EXIT (or "nonzero") and
# printed a line matching PATTERN.
expect() {
  local name="$1" code="$2" what="$3" pattern="$4" got
  got="$(exit_of "$name")"
  if [ -z "$got" ]; then fail "$what: no run"; return; fi
  if { [ "$code" = nonzero ] && [ "$got" = 0 ]; } || { [ "$code" != nonzero ] && [ "$got" != "$code" ]; }; then
    fail "$what: exit $got"; output "$name" | sed 's/^/          /'; return
  fi
  if ! output "$name" | sed 's/·/ /g' | grep -Eq -- "$pattern"; then
    fail "$what: nothing matches /$pattern/"; output "$name" | sed 's/^/          /'; return
  fi
  pass "$what"
}

expect info 0 "LPT table from SeaBIOS's BIOS data area" 'LPT table from +the BIOS data area'
expect info 0 "the component maps it: QEMU's two parallel ports" 'LPT table +mapped at 0x[0-9A-F]+: 0x378, 0x278, 0x000'
expect info 0 "the driver holds ioperm for the allowed ports" 'Privilege +ioperm for .*0x278-0x27A.*0x378-0x37A'
expect cmos-year 0 "CMOS year = the guest's clock ($year)" "GetPortB\\(0x0071\\) = 0x$year "
expect hdd 0 "IDENTIFY: model" "Model +\"$model *\""
expect hdd 0 "IDENTIFY: serial" "SerialNumber +\"$serial *\""
expect hdd 0 "IDENTIFY: firmware revision" "Revision +\"$firmware *\""
expect hdd 0 "IDENTIFY: cylinders" "Cylinders +$cyls\$"
expect hdd 0 "IDENTIFY: heads" "Heads +$heads\$"
expect hdd 0 "IDENTIFY: sectors per track" "SectorsPerTrack +$secs\$"
expect print-driver 0 "printing on LPT1 through the driver, the platform chosen by KORLIX_PLATFORM" "Printed 4096 bytes"
expect print-batch 0 "printing on LPT1 again, in port command lists" "Printed 4096 bytes"
expect print-direct 0 "printing on LPT2 with port instructions in the process" "Printed 4096 bytes"
if cat "$root/data/lpt1.bin" "$root/data/lpt1.bin" | cmp -s - "$work/lpt1.out"; then
  pass "QEMU's LPT1 file holds exactly the file, printed twice"
else
  fail "LPT1's file differs from the file printed twice"
fi
if cmp -s "$root/data/lpt2.bin" "$work/lpt2.out"; then pass "QEMU's LPT2 file holds exactly the file printed"; else fail "LPT2's file differs from the file printed"; fi
expect scancode 0 "scan code 0x1E in the 8042's output buffer (command 0xD2)" '0x60 = 0x1E'
expect port-refused nonzero "a port outside the allowed ones is refused" 'ERROR_ACCESS_DENIED'
expect port-added 0 "the same port once allowed with --ports" 'GetPortB\(0x0080\) = 0x'
expect user nonzero "an unprivileged user: OpenDriver False, and why" 'run it as root'

echo "The whole proof took $(( $(date +%s) - start )) s."
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed against QEMU's PC."
  exit 1
fi
echo "Every check passed against QEMU's PC."
