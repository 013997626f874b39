#!/bin/sh
# korlix in secure-execution mode, as an ordinary user runs a copy given
# cap_sys_rawio (and a setuid-root copy): nothing the user says widens what
# it touches. Needs root (to give the capability and to become another
# user), setcap and setpriv; skipped (77) without them. Everything it makes
# lies in a temporary directory it removes.
#   secure_execution.sh KORLIX PACKAGE_SO SAMPLE
set -u
korlix=$1 package=$2 sample=$3
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not root"
command -v setcap >/dev/null || skip "no setcap (Debian: libcap2-bin)"
command -v setpriv >/dev/null || skip "no setpriv (Debian: util-linux)"
user=$(id -u nobody 2>/dev/null) || skip "no user nobody"
# A 32-bit program on a kernel that hands it to qemu-user (binfmt_misc) runs
# with qemu's credentials, not with the capability of its own file.
if [ "$(od -An -tu1 -j4 -N1 "$korlix" | tr -d ' ')" = 1 ] &&
  grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then
  skip "32-bit programs run under qemu-user here, without their file's capability"
fi
group=$(id -g nobody)

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$korlix" "$work/korlix-cap" && cp "$korlix" "$work/korlix-suid" || exit 1
setcap cap_sys_rawio+ep "$work/korlix-cap" 2>/dev/null || skip "this file system takes no capabilities"
chmod 4755 "$work/korlix-suid"
# The build tree's run paths are absolute, which the loader still follows
# in secure-execution mode ($ORIGIN it would not): the copies find their
# libraries, if the user may read them.
# (A sanitizer's leak check cannot trace a program the kernel made
# undumpable, as it makes every privileged one: it is left out.)
as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups env ASAN_OPTIONS=detect_leaks=0 "$@"; }
as_user "$work/korlix-cap" --version >/dev/null 2>&1 || skip "an ordinary user cannot run the build tree's korlix"

failures=0
# expect NAME STATUS(0|fail) REGEX [FORBIDDEN] -- COMMAND...
expect() {
  name=$1 want=$2 regex=$3 forbid=$4
  shift 5
  out=$("$@" 2>&1)
  rc=$?
  ok=1
  if [ "$want" = 0 ] && [ "$rc" != 0 ]; then ok=0; fi
  if [ "$want" = fail ] && [ "$rc" = 0 ]; then ok=0; fi
  printf '%s\n' "$out" | grep -Eq -- "$regex" || ok=0
  if [ -n "$forbid" ] && printf '%s\n' "$out" | grep -Eq -- "$forbid"; then ok=0; fi
  if [ "$ok" = 1 ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name (exit $rc)"
    printf '%s\n' "$out" | sed 's/^/  | /'
    failures=$((failures + 1))
  fi
}

cap="$work/korlix-cap"
expect "KORLIX_PLATFORM is ignored: the emulated PC" 0 "^Emulated machine" "" -- \
  as_user env KORLIX_PLATFORM=host "$cap" info
expect "KORLIX_HOST_PORTS is ignored" any "Secure mode +yes" "Allowed ports +all" -- \
  as_user env KORLIX_HOST_PORTS=all "$cap" info --platform host
expect "--ports beyond the parallel ports is refused" fail "0x080.*/etc/korlix/ports" "GetPortB" -- \
  as_user "$cap" port --platform host --ports 0x80 get b 0x80
expect "--ports all is refused" fail "all.*/etc/korlix/ports" "" -- \
  as_user "$cap" info --platform host --ports all
# The 8042 (0xFE to 0x64 resets the machine) and CMOS are the
# administrator's to list, no longer defaults.
expect "--ports for CMOS is refused" fail "0x070-0x071.*/etc/korlix/ports" "" -- \
  as_user "$cap" info --platform host --ports 0x70-0x71
expect "--ports for the 8042 is refused" fail "0x064.*/etc/korlix/ports" "" -- \
  as_user "$cap" info --platform host --ports 0x64
expect "a package path is not loaded" fail "a package path is not taken" "" -- \
  as_user "$cap" palette "$package"
expect "the emulated PC works as ever" 0 "GetPortB\\(0x0071\\) = 0x" "" -- \
  as_user "$cap" port set b 0x70 9 get b 0x71

# setuid root: the files a user names are opened with the user's rights.
mkdir -m 700 "$work/root-only"
expect "setuid: a file the user may not write is not written" fail "cannot write .*Permission denied" "" -- \
  as_user "$work/korlix-suid" print "$sample" --paper "$work/root-only/paper.txt"
[ ! -e "$work/root-only/paper.txt" ] || { echo "FAILED: the paper was written as root"; failures=$((failures + 1)); }
echo secret >"$work/root-only/secret" && chmod 600 "$work/root-only/secret"
expect "setuid: a file the user may not read is not read" fail "cannot (open|read) .*Permission denied" "" -- \
  as_user "$work/korlix-suid" print "$work/root-only/secret"

# Root keeps its own word.
expect "root: KORLIX_HOST_PORTS is taken" any "Allowed ports +all" "Secure mode" -- \
  env KORLIX_HOST_PORTS=all "$cap" info --platform host

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all secure-execution checks passed"
