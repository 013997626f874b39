#!/bin/sh
# PID 1 of the guest: runs korlix on the host platform against QEMU's PC and
# reports each run on the serial console, between markers the host side reads.
export PATH=/bin:/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp
# An ordinary user, for the refusal.
echo "root:x:0:0:root:/:/bin/sh" >/etc/passwd
echo "kxuser:x:1000:1000:korlix user:/tmp:/bin/sh" >>/etc/passwd
echo "root:x:0:" >/etc/group
echo "kxuser:x:1000:" >>/etc/group
korlix=/korlix/bin/korlix

# run NAME COMMAND...: its exit code and every line it printed.
run() {
  name="$1"
  shift
  "$@" >/tmp/out 2>&1
  echo "KX-EXIT $name $?"
  sed "s/^/KX-OUT $name /" /tmp/out
}

echo "KX-BEGIN"
run info $korlix info --platform host
run cmos-year $korlix port --platform host set b 0x70 9 get b 0x71
run hdd $korlix hdd 0 --platform host
# The environment chooses the platform for a program that does no setup.
run print-driver env KORLIX_PLATFORM=host $korlix print /data/lpt1.bin --port 1
run print-batch $korlix print /data/lpt1.bin --port 1 --batch --platform host
run print-direct $korlix print /data/lpt2.bin --port 2 --direct --platform host
run scancode $korlix scancode 0x1E --platform host
run port-refused $korlix port --platform host get b 0x80
run port-added $korlix port --platform host --ports 0x80 get b 0x80
run user su -s /bin/sh kxuser -c "$korlix info --platform host"
echo "KX-END"
sync
poweroff -f
