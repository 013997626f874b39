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
# The probe: a program that lives on after closing the driver, and the timings.
probe="$build/tests/qemu/korlix_guest_probe"
[ -x "$probe" ] || { echo "the proof needs $probe (a release build with the tests)" >&2; exit 1; }
cp "$probe" "$root/korlix/bin/"
ldd "$korlix" "$korlix-a" "$probe" | awk '{for (i = 1; i <= NF; i++) if ($i ~ /^\// && $i !~ /:$/) print $i}' | sort -u | while read -r lib; do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
# Python with the korlix package, for the trigger a lab script sends: the
# interpreter, its standard library (without its tests and tools), the
# package and the C library it loads, at its own path.
python="$(readlink -f /usr/bin/python3)"
pystd="$("$python" -c 'import sysconfig; print(sysconfig.get_path("stdlib"))')"
capi="$(readlink -f "$build/src/capi/libkorlixc.so.1")"
mkdir -p "$root/usr/bin" "$root$pystd" "$root/korlix/python" "$root$(dirname "$capi")"
cp "$python" "$root/usr/bin/"
ln -s "$(basename "$python")" "$root/usr/bin/python3"
tar -C "$pystd" --exclude=./test --exclude=./idlelib --exclude=./tkinter --exclude=./ensurepip --exclude=./lib2to3 \
  --exclude=./turtledemo --exclude=./pydoc_data --exclude=./site-packages --exclude=./dist-packages \
  --exclude='./config-*' -cf - . | tar -C "$root$pystd" -xf -
cp -r "$here/../../python/korlix" "$root/korlix/python/"
cp "$here/guest_pulse.py" "$root/korlix/"
cp "$capi" "$root$(dirname "$capi")/libkorlixc.so.1"
echo "$(dirname "$capi")/libkorlixc.so.1" >"$root/korlix/capi-path"
ldd "$python" "$pystd"/lib-dynload/_ctypes*.so "$capi" |
  awk '{for (i = 1; i <= NF; i++) if ($i ~ /^\// && $i !~ /:$/) print $i}' | sort -u | while read -r lib; do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
# The kernel modules the guest loads, flat in /modules.
mkdir -p "$root/modules"
for m in scsi_common scsi_mod libata libahci ahci ata_piix crct10dif_common crc-t10dif crc64 crc64-rocksoft t10-pi \
  sd_mod evdev parport parport_pc ppdev lp; do
  find "$work/unpacked/lib/modules" -name "$m.ko" -exec cp {} "$root/modules/" \;
  [ -e "$root/modules/$m.ko" ] || { echo "the kernel package has no module $m" >&2; exit 1; }
done
for applet in insmod seq sleep grep chgrp chmod cp kill hexdump rm timeout; do ln -s busybox "$root/bin/$applet"; done
# Every byte value, then random bytes.
{ for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done; head -c 3840 /dev/urandom; } >"$root/data/lpt1.bin"
head -c 4096 /dev/urandom >"$root/data/lpt2.bin"
head -c 2048 /dev/urandom >"$root/data/lpt3.bin"
head -c 65536 /dev/urandom >"$root/data/big.bin"
head -c 3000 /dev/urandom >"$root/data/card.bin"
printf 'Printed by the kernel'"'"'s lp driver after CloseDriver.\n' >"$root/data/lp.txt"
(cd "$root" && find . | "$work/unpacked/bin/busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initrd.gz"

# The disk QEMU's IDE controller identifies: its texts and geometry are the
# expected values.
model="KORLIX QEMU PROOF DISK"
serial="KXQ0123456789"
firmware="2.5"
cyls=100 heads=16 secs=63
ahci_model="KORLIX QEMU AHCI DISK"
ahci_serial="KXA9876543210"
truncate -s $((cyls * heads * secs * 512)) "$work/disk.img"
rm -f "$work/lpt1.out" "$work/lpt2.out" "$work/card.out"

# boot MACHINE NAME QEMU-ARGS...: one boot, its console in NAME.log.
boot() {
  local machine="$1" name="$2" t0
  shift 2
  echo "Booting QEMU's $machine (timeout ${boot_timeout} s)..."
  t0=$(date +%s)
  timeout "$boot_timeout" qemu-system-x86_64 -M "$machine" -m 512 -nographic -no-reboot \
    -kernel "$kernel" -initrd "$work/initrd.gz" "$@" </dev/null >"$work/$name.log" 2>&1 || true
  echo "  it ran for $(( $(date +%s) - t0 )) s; its console: $work/$name.log"
  tr -d '\r' <"$work/$name.log" >>"$work/console.txt"
}
start=$(date +%s)
year="$(date -u +%y)"
: >"$work/console.txt"
# The PC: PIIX IDE with the disk on the primary master, two parallel ports,
# the 8042 left to korlix (the kernel's keyboard driver off).
boot pc pc -append "console=ttyS0 i8042.nokbd panic=-1 quiet korlix.boot=pc" \
  -parallel "file:$work/lpt1.out" -parallel "file:$work/lpt2.out" \
  -drive "file=$work/disk.img,if=none,id=disk0,format=raw" \
  -device "ide-hd,drive=disk0,bus=ide.0,unit=0,model=$model,serial=$serial,ver=$firmware,cyls=$cyls,heads=$heads,secs=$secs"
# ICH9 (q35): no legacy IDE, the disk behind AHCI; the kernel drives the
# 8042, so a scan code becomes a key press. Today's PC: no parallel port
# where the BIOS looks (SeaBIOS lists none), one at 0xD010 where a PCIe
# card's lies.
boot q35 q35 -append "console=ttyS0 panic=-1 quiet korlix.boot=q35" \
  -parallel none -chardev "file,id=card,path=$work/card.out" -device isa-parallel,chardev=card,iobase=0xd010,irq=7 \
  -drive "file=$work/disk.img,if=none,id=disk1,format=raw" \
  -device "ide-hd,drive=disk1,bus=ide.0,model=$ahci_model,serial=$ahci_serial"

failures=0
pass() { echo "  ok    $1"; }
fail() { echo "  FAIL  $1"; failures=$((failures + 1)); }
if [ "$(grep -c '^KX-END' "$work/console.txt")" -ne 2 ]; then
  fail "a guest did not finish its runs (see $work/pc.log and $work/q35.log)"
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
  if ! output "$name" | grep -Eq -- "$pattern"; then
    fail "$what: nothing matches /$pattern/"; output "$name" | sed 's/^/          /'; return
  fi
  pass "$what"
}

expect info 0 "LPT table from SeaBIOS's BIOS data area" 'LPT table from +the BIOS data area'
expect info 0 "the component maps it: QEMU's two parallel ports" 'LPT table +mapped at 0x[0-9A-F]+: 0x378, 0x278, 0x000'
expect info 0 "the driver holds ioperm for the allowed ports" 'Privilege +ioperm for .*0x278-0x27A.*0x378-0x37A'
expect cmos-year 0 "CMOS year = the guest's clock ($year)" "GetPortB\\(0x0071\\) = 0x$year "
expect hdd 0 "IDENTIFY: model" "Model +\"$model\""
expect hdd 0 "IDENTIFY: serial" "SerialNumber +\"$serial\""
expect hdd 0 "IDENTIFY: firmware revision" "Revision +\"$firmware\""
expect hdd 0 "IDENTIFY: cylinders" "Cylinders +$cyls\$"
expect hdd 0 "IDENTIFY: heads" "Heads +$heads\$"
expect hdd 0 "IDENTIFY: sectors per track" "SectorsPerTrack +$secs\$"
expect print-driver 0 "printing on LPT1 through the driver, the platform chosen by KORLIX_PLATFORM" "Printed 4096 bytes"
expect print-batch 0 "printing on LPT1 again, in port command lists" "Printed 4096 bytes"
expect print-direct 0 "printing on LPT2 with port instructions in the process" "Printed 4096 bytes"
# LPT1 got the file twice as root, then (after the kernel's parport_pc
# probed the port, which may strobe out a byte of its own) the third file
# through ppdev.
lpt1_size=$(stat -c %s "$root/data/lpt1.bin")
lpt3_size=$(stat -c %s "$root/data/lpt3.bin")
if cat "$root/data/lpt1.bin" "$root/data/lpt1.bin" | cmp -s - <(head -c $((2 * lpt1_size)) "$work/lpt1.out"); then
  pass "QEMU's LPT1 file holds exactly the file, printed twice"
else
  fail "LPT1's file differs from the file printed twice"
fi
if cmp -s "$root/data/lpt3.bin" <(tail -c "$lpt3_size" "$work/lpt1.out"); then
  pass "then exactly the file an ordinary user printed through ppdev"
else
  fail "LPT1's file does not end with the file printed through ppdev"
fi
# Before that: the kernel's lp printed its text, then the first of two
# programs its whole file, nothing of the second in between.
big_size=$(stat -c %s "$root/data/big.bin")
lp_size=$(stat -c %s "$root/data/lp.txt")
if cat "$root/data/big.bin" "$root/data/lpt3.bin" | cmp -s - <(tail -c $((big_size + lpt3_size)) "$work/lpt1.out"); then
  pass "the first of two programs on LPT1 printed its whole file, nothing of the second in it"
else
  fail "LPT1's file does not hold the first program's file whole before the last one"
fi
if cat "$root/data/lp.txt" "$root/data/big.bin" "$root/data/lpt3.bin" |
  cmp -s - <(tail -c $((lp_size + big_size + lpt3_size)) "$work/lpt1.out"); then
  pass "the kernel's lp printed its text on LPT1 after CloseDriver"
else
  fail "LPT1's file does not hold lp's text where it was printed"
fi
if cmp -s "$root/data/lpt2.bin" "$work/lpt2.out"; then pass "QEMU's LPT2 file holds exactly the file printed"; else fail "LPT2's file differs from the file printed"; fi
expect scancode 0 "scan code 0x1E in the 8042's output buffer (command 0xD2)" '0x60 = 0x1E'
expect port-refused nonzero "a port outside the allowed ones is refused" 'ERROR_ACCESS_DENIED'
expect port-added 0 "the same port once allowed with --ports" 'GetPortB\(0x0080\) = 0x'
expect user nonzero "an unprivileged user: OpenDriver False, and why" 'run it as root'
expect privilege 0 "the direct path is served while the driver runs" 'the direct path while the driver runs: served'
expect privilege 0 "a child made by fork while the driver is open has no I/O privilege" 'made by fork: faulted'
expect privilege 0 "nor one made by posix_spawn" 'made by posix_spawn: faulted'
expect privilege 0 "nor one made by system()" 'made by system\(\): faulted'
expect privilege 0 "after CloseDriver a worker that made requests has none" 'worker that made requests: faulted'
expect privilege 0 "after CloseDriver a worker that used the direct path has none" 'worker that used the direct path: faulted'
expect allow-lab 0 "root gives group lab a copy of korlix that holds the capability" 'Members of lab now run /korlix/bin/korlix-lab \(owner root, group lab, mode 0750, cap_sys_rawio=ep\)'
expect cap-other nonzero "a user outside group lab may not run the copy" '[Pp]ermission denied'
expect cap-info 0 "with cap_sys_rawio and no /dev/mem: the firmware's parallel ports" 'LPT table from +the firmware'
expect cap-lpt 0 "an ordinary user with cap_sys_rawio reaches LPT1" 'GetPortB\(0x0379\) = 0x'
expect cap-cmos nonzero "and is refused CMOS" 'ERROR_ACCESS_DENIED'
expect cap-kbc nonzero "and the 8042's command port" 'ERROR_ACCESS_DENIED'
expect cap-admin-cmos 0 "until /etc/korlix/ports lists CMOS" "GetPortB\\(0x0071\\) = 0x$year "
expect cap-env 0 "secure-execution mode: KORLIX_PLATFORM is ignored, the emulated PC runs" '^Emulated machine$'
expect cap-env-host 0 "and KORLIX_HOST_PORTS widens nothing: the parallel ports alone" 'Allowed ports +0x278-0x27A, 0x378-0x37A$'
expect cap-env-host 0 "korlix info says it runs in secure-execution mode" 'Secure mode +yes'
expect cap-ports nonzero "--ports beyond the parallel ports is refused" '0x080: this program runs with more privilege'
expect cap-admin-info 0 "root's /etc/korlix/ports adds its ports" "Admin's ports +0x064, 0x070-0x071, 0x080 \\(/etc/korlix/ports\\)"
expect cap-admin-port 0 "and the user may name it" 'GetPortB\(0x0080\) = 0x'
expect cap-admin-writable nonzero "a ports file others may write is refused" 'writable by others than root'
expect lp-after-close 0 "the kernel's lp prints while a program that closed the driver lives on" 'printed while the program lived on'
expect first-print 0 "two programs on LPT1: the first prints its whole file within a minute" "Printed $big_size bytes"
expect second-port nonzero "the second is not kept waiting: its access fails the request, saying who holds the port" 'in use by .*ERROR_BUSY'
expect second-print nonzero "a second print fails at once instead of interleaving" 'in use by'
expect second-info 0 "korlix info meanwhile finishes and names the holder" 'Reached +0x378: in use by'
expect ppdev-info 0 "a user in group lp: the driver starts with ppdev alone" 'only the parallel ports reached through ppdev'
expect ppdev-info 0 "LPT1 (0x378, as the BIOS numbers it) is reached through ppdev" 'Reached +0x378: ppdev, /dev/parport[0-9]'
expect ppdev-info 0 "the LPT table in the BIOS's order, from the kernel's ports" 'LPT table +mapped at 0x[0-9A-F]+: 0x378, 0x278, 0x000'
expect ppdev-print 0 "the user prints on LPT1 through ppdev" "Printed $lpt3_size bytes"
expect kernel-ide-info 0 "with ata_piix bound, both legacy channels are left to it" "Kernel's ATA +0x170, 0x1F0: left to the kernel"
expect kernel-ide-info 0 "and are not among the allowed ports" 'Allowed ports +0x060, 0x064, 0x070-0x071, 0x278-0x27A, 0x378-0x37A$'
expect kernel-ide-hdd 0 "the IDE disk asked through the kernel (SG_IO), model" "Model +\"$model\""
expect kernel-ide-hdd 0 "and serial" "SerialNumber +\"$serial\""
expect ahci-hdd 0 "no legacy channel: the AHCI disk through SG_IO, model" "Model +\"$ahci_model\""
expect ahci-hdd 0 "the AHCI disk's serial" "SerialNumber +\"$ahci_serial\""
expect keyboard-device 0 "the kernel's AT keyboard has an event device" '^/dev/input/event[0-9]+$'
expect key-press 0 "scan codes put with the kernel driving the 8042" 'PutScanCode\(0x1E\)'
# EV_KEY (1), KEY_A (30), pressed (1) and then released (0).
expect key-events 0 "the guest saw the key A pressed" '01001e0001000000$'
expect key-events 0 "and released" '01001e0000000000$'

# Today's PC: the card's port found by the kernel's parport layer (told
# where by parport_pc's io=), LPT1 with nothing typed.
expect card-list 0 "today's PC: the port at 0xD010 is LPT1, found through the parport layer" \
  '^ LPT1 +0xD010 .*parport0'
expect card-print 0 "a file printed on it" "Printed $(stat -c %s "$root/data/card.bin") bytes"
if cmp -s "$root/data/card.bin" "$work/card.out"; then
  pass "QEMU's chardev at 0xD010 received the file whole"
else
  fail "the chardev at 0xD010 did not receive exactly the file printed"
fi
expect card-latency 0 "korlix lpt --latency gives its figures per write" '^ SetPortB( +[0-9]+\.[0-9]+){4}$'
expect card-latency 0 "and the bare ppdev write's beside them" '^ bare ppdev ioctl( +[0-9]+\.[0-9]+){4}$'
expect card-pulse 0 "Python's pulse(0x55, 0.010) leaves the data lines at 0" 'data lines afterwards 0x00$'
held_us="$(output card-pulse | sed -n 's/^pulse held \([0-9]*\) us.*/\1/p')"
if [ -n "$held_us" ] && [ "$held_us" -ge 10000 ]; then
  pass "and says it held the code ${held_us} us, 10 ms or more"
else
  fail "the pulse's width was not told as 10 ms or more (${held_us:-none})"
fi

# The driver path against the bare access on the same port, in the same
# guest run: a figure, not a check.
for how in ioperm direct ppdev; do
  output "timing-$how" | grep . | sed "s/^/  bench $how: /" || true
  [ -n "$(output "timing-$how")" ] || echo "  bench $how: no figure (exit $(exit_of "timing-$how"))"
done

echo "The whole proof took $(( $(date +%s) - start )) s."
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed against QEMU's PC."
  exit 1
fi
echo "Every check passed against QEMU's PC."
