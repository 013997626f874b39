#!/bin/sh
# PID 1 of the guest: runs korlix on the host platform against QEMU's PC and
# reports each run on the serial console, between markers the host side reads.
# The kernel's command line says which machine this is (korlix.boot=pc or q35).
export PATH=/bin:/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp
# An ordinary user, for the refusals, and group lp, for ppdev; kxuser is in
# group lab, whom root lets use the ports, kxother is not.
echo "root:x:0:0:root:/:/bin/sh" >/etc/passwd
echo "kxuser:x:1000:1000:korlix user:/tmp:/bin/sh" >>/etc/passwd
echo "kxother:x:1002:1002:another user:/tmp:/bin/sh" >>/etc/passwd
echo "root:x:0:" >/etc/group
echo "lp:x:7:" >>/etc/group
echo "kxuser:x:1000:" >>/etc/group
echo "lab:x:1001:kxuser" >>/etc/group
echo "kxother:x:1002:" >>/etc/group
korlix=/korlix/bin/korlix
probe=/korlix/bin/korlix_guest_probe
modules=/modules

# run NAME COMMAND...: its exit code and every line it printed.
run() {
  name="$1"
  shift
  "$@" >/tmp/out 2>&1
  echo "KX-EXIT $name $?"
  sed "s/^/KX-OUT $name /" /tmp/out
}
# as_user COMMAND: run by kxuser (group lp when it is a member).
as_user() { su -s /bin/sh kxuser -c "$*"; }
as_other() { su -s /bin/sh kxother -c "$*"; }
# wait_for PATH: devices appear as their drivers probe.
wait_for() {
  for i in $(seq 1 100); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
load() { for m in "$@"; do insmod "$modules/$m.ko"; done; }

echo "KX-BEGIN"
case "$(cat /proc/cmdline)" in
*korlix.boot=q35*)
  # ICH9: no legacy IDE channels, the disk behind AHCI; the 8042 under the
  # kernel's own keyboard driver.
  load scsi_common scsi_mod libata libahci ahci crct10dif_common crc-t10dif crc64 crc64-rocksoft t10-pi sd_mod evdev
  wait_for /dev/sda
  run ahci-hdd $korlix hdd 0 --platform host
  keyboard=""
  for dev in /sys/class/input/event*; do
    grep -q "AT Translated Set 2 keyboard" "$dev/device/name" 2>/dev/null && keyboard="/dev/input/${dev##*/}"
  done
  echo "KX-EXIT keyboard-device 0"
  echo "KX-OUT keyboard-device $keyboard"
  cat "$keyboard" >/tmp/events &
  reader=$!
  run key-press $korlix scancode a ^a --platform host
  sleep 1
  kill $reader
  # Each input event is 24 bytes here: time (16), type, code (2 each), value (4).
  run key-events hexdump -v -e '24/1 "%02x" "\n"' /tmp/events
  # Today's PC: its parallel port at 0xD010, where no BIOS looks; the
  # kernel's parport_pc told where.
  load parport
  insmod "$modules/parport_pc.ko" io=0xd010 irq=none
  load ppdev
  wait_for /dev/parport0
  run card-list $korlix lpt --list --platform host
  run card-print $korlix print /data/card.bin --platform host
  run card-latency $korlix lpt --latency 2000 --platform host
  run card-pulse env KORLIX_PLATFORM=host KORLIX_LIBRARY="$(cat /korlix/capi-path)" PYTHONPATH=/korlix/python \
    /usr/bin/python3 /korlix/guest_pulse.py
  ;;
*)
  run info $korlix info --platform host
  run cmos-year $korlix port --platform host set b 0x70 9 get b 0x71
  # LPT1's status through the driver against a bare IN, both under ioperm.
  run timing-ioperm $probe timing ioperm
  # No thread keeps the privilege, nor does a child get it; and what that
  # costs the direct path.
  run privilege $probe privilege
  run timing-direct $probe timing direct
  run hdd $korlix hdd 0 --platform host
  # The environment chooses the platform for a program that does no setup.
  run print-driver env KORLIX_PLATFORM=host $korlix print /data/lpt1.bin --port 1
  run print-batch $korlix print /data/lpt1.bin --port 1 --batch --platform host
  run print-direct $korlix print /data/lpt2.bin --port 2 --direct --platform host
  run scancode $korlix scancode 0x1E --platform host
  run port-refused $korlix port --platform host get b 0x80
  run port-added $korlix port --platform host --ports 0x80 get b 0x80
  run user as_user "$korlix info --platform host"
  # Root lets group lab use a copy that holds cap_sys_rawio. Run by a
  # member: the parallel ports the firmware describes work (without
  # /dev/mem, which is root's), nothing the user says widens them, only
  # root's /etc/korlix/ports does. Nobody else may run it.
  cap=/korlix/bin/korlix-lab
  run allow-lab $korlix driver allow lab --platform host --to $cap
  run cap-other as_other "$cap info --platform host"
  run cap-info as_user "$cap info --platform host"
  run cap-lpt as_user "$cap port --platform host get b 0x379"
  run cap-cmos as_user "$cap port --platform host get b 0x71"
  run cap-kbc as_user "$cap port --platform host get b 0x64"
  run cap-env as_user "env KORLIX_PLATFORM=host KORLIX_HOST_PORTS=all $cap info"
  run cap-env-host as_user "env KORLIX_HOST_PORTS=0x3F8-0x3FF $cap info --platform host"
  run cap-ports as_user "$cap port --platform host --ports 0x80 get b 0x80"
  mkdir -m 755 /etc/korlix
  printf '0x80  # the POST code port\n0x70-0x71 0x64  # CMOS, the 8042 command port\n' >/etc/korlix/ports
  chmod 644 /etc/korlix/ports
  run cap-admin-info as_user "$cap info --platform host"
  run cap-admin-port as_user "$cap port --platform host --ports 0x80 get b 0x80"
  run cap-admin-cmos as_user "$cap port --platform host set b 0x70 9 get b 0x71"
  chmod 666 /etc/korlix/ports
  run cap-admin-writable as_user "$cap port --platform host --ports 0x80 get b 0x80"
  rm -r /etc/korlix
  # The kernel's parallel port driver and ppdev, /dev/parport* for group lp
  # (as udev leaves them): an ordinary user in lp prints without privilege.
  load parport parport_pc ppdev
  wait_for /dev/parport1
  chgrp lp /dev/parport*
  chmod 660 /dev/parport*
  echo "lp:x:7:kxuser" >/tmp/group && grep -v '^lp:' /etc/group >>/tmp/group && cp /tmp/group /etc/group
  # LPT1 (0x378) is whichever parportN the kernel found there, and lpN
  # with it.
  lpt1=""
  for dir in /proc/sys/dev/parport/parport*; do
    case "$(cat "$dir/base-addr")" in 888*) lpt1="${dir##*/parport}" ;; esac
  done
  # The same through ppdev: the driver's claim against a bare PPRSTATUS.
  run timing-ppdev $probe timing ppdev
  # The kernel's printer driver prints once the driver has stopped, while
  # the program that stopped it lives on.
  load lp
  wait_for /dev/lp$lpt1
  $probe linger 60 >/tmp/linger 2>&1 &
  lingering=$!
  for i in $(seq 1 100); do grep -q closed /tmp/linger && break; sleep 0.1; done
  run lp-after-close timeout 30 sh -c "cat /data/lp.txt >/dev/lp$lpt1 && kill -0 $lingering && echo printed while the program lived on"
  kill $lingering
  # Two programs that want LPT1 through ppdev: the second does not wait for
  # the first (nor hang it), and says who holds the port.
  $korlix print /data/big.bin --port 1 --platform host >/tmp/first 2>&1 &
  first=$!
  for i in $(seq 1 200); do [ "$(cat /proc/sys/dev/parport/parport$lpt1/devices/active)" != none ] && break; sleep 0.05; done
  run second-port timeout 60 $korlix port --platform host get b 0x379
  run second-print timeout 60 $korlix print /data/lpt2.bin --port 1 --platform host
  run second-info timeout 60 $korlix info --platform host
  # Within a minute of its start, or it is stopped (and the check fails).
  (sleep 60 && kill $first) 2>/dev/null &
  watchdog=$!
  wait $first
  echo "KX-EXIT first-print $?"
  kill $watchdog 2>/dev/null
  sed "s/^/KX-OUT first-print /" /tmp/first
  run ppdev-info as_user "$korlix info --platform host"
  run ppdev-print as_user "$korlix print /data/lpt3.bin --port 1 --platform host"
  # The kernel's own IDE driver on the PIIX: korlix leaves its channels
  # alone and asks the disk through the kernel.
  load scsi_common scsi_mod libata ata_piix crct10dif_common crc-t10dif crc64 crc64-rocksoft t10-pi sd_mod
  wait_for /dev/sda
  run kernel-ide-info $korlix info --platform host
  run kernel-ide-hdd $korlix hdd 0 --platform host
  ;;
esac
echo "KX-END"
sync
poweroff -f
