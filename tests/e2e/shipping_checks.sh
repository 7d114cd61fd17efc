#!/bin/sh
# Checks of what ships: the man pages, the systemd units, the alerting rules, the installed tree
# and the programs' hardening and libraries. Exits 77 (skipped) with a message when a tool is missing.
#   shipping_checks.sh man SOURCE_DIR MAN_DIR
#   shipping_checks.sh units SOURCE_DIR BUILD_DIR
#   shipping_checks.sh rules SOURCE_DIR
#   shipping_checks.sh install SOURCE_DIR BUILD_DIR NET_DIR   (voltrim-net's, below the prefix)
#   shipping_checks.sh hardening SOURCE_DIR BUILD_DIR
#   shipping_checks.sh libraries SOURCE_DIR BUILD_DIR
set -eu

need() {
  command -v "$1" >/dev/null 2>&1 || { echo "SKIP: $1 is not installed (scripts/install-deps installs it)"; exit 77; }
}

# Runs a command and fails when it fails or writes anything to standard error.
quiet() {
  err=$("$@" 2>&1 >/dev/null) && [ -z "$err" ] || { echo "FAIL: $*"; echo "$err"; exit 1; }
}

mode=$1 src=$2
case $mode in
man)
  need groff; need man
  for page in "$3"/voltrim.1 "$3"/voltrim-probe.1; do
    quiet groff -ww -z -man "$page"
    MANWIDTH=80 quiet man -l "$page"
  done
  # Every variable the programs read is documented.
  for var in $(grep -rhoE '"VOLTRIM_[A-Z_]+"' "$src/src" "$src/cmd" | tr -d '"' | sort -u); do
    grep -q "$var" "$3/voltrim.1" "$3/voltrim-probe.1" || { echo "FAIL: $var is not in the man pages"; exit 1; }
  done
  ;;
units)
  need systemd-analyze
  # systemd finds voltrim on its own search path (/usr/local/bin, /usr/bin); here it is the
  # one just built, so verify looks at copies whose commands name it.
  units=$(mktemp -d)
  trap 'rm -rf "$units"' EXIT
  for unit in voltrim-textfile.service voltrim-exporter.service; do
    sed "s|^ExecStart=voltrim |ExecStart=$3/voltrim |" "$src/contrib/systemd/$unit" >"$units/$unit"
    grep -q "^ExecStart=$3/voltrim " "$units/$unit" ||
      { echo "FAIL: the ExecStart of $unit does not start with voltrim"; exit 1; }
    grep -qx "Environment=VOLTRIM_READ_ONLY=1" "$units/$unit" ||
      { echo "FAIL: $unit does not set VOLTRIM_READ_ONLY=1"; exit 1; }
  done
  cp "$src/contrib/systemd/voltrim-exporter.socket" "$units/"
  cd "$units"
  quiet systemd-analyze verify --man=no voltrim-textfile.service voltrim-exporter.service \
    voltrim-exporter.socket
  # Keep the hardening from eroding: systemd's exposure score, 0 to 10, times ten. The
  # exporter's is higher by what serving needs: the network, and sockets.
  for check in voltrim-textfile.service:20 voltrim-exporter.service:26; do
    unit=${check%:*}
    systemd-analyze security --offline=yes --threshold="${check#*:}" "$unit" >/dev/null 2>&1 ||
      { systemd-analyze security --offline=yes "$unit"; exit 1; }
  done
  ;;
rules)
  need promtool
  cd "$src/contrib/prometheus"
  promtool check rules voltrim-rules.yml
  promtool test rules voltrim-rules.test.yml
  ;;
hardening)
  # What lintian looks for in the programs: relocations read-only (GNU_RELRO) and bound at start
  # (BIND_NOW), the stack protector, and fortified libc calls.
  need readelf
  for prog in "$3/voltrim" "$3/voltrim-probe" "$3/voltrim-net"; do
    readelf -lW "$prog" | grep -q GNU_RELRO || { echo "FAIL: $prog has no RELRO segment"; exit 1; }
    readelf -dW "$prog" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' ||
      { echo "FAIL: $prog is not linked with -z now"; exit 1; }
    syms=$(readelf --dyn-syms -W "$prog")
    echo "$syms" | grep -q '__stack_chk_fail' || { echo "FAIL: $prog has no stack protector"; exit 1; }
    echo "$syms" | grep -Eq '__[a-z_]+_chk@' || { echo "FAIL: $prog calls no fortified function"; exit 1; }
  done
  ;;
libraries)
  # The network modes' libraries are voltrim-net's alone: every other run starts without them.
  need readelf
  network='libmicrohttpd|libgnutls|libyaml-cpp|libsystemd|libcrypt|libz\.|libcurl'
  for prog in "$3/voltrim" "$3/voltrim-probe"; do
    found=$(readelf -dW "$prog" | grep NEEDED | grep -Eo "\[($network)[^]]*\]" || true)
    [ -z "$found" ] || { echo "FAIL: $prog links the network modes' libraries:" $found; exit 1; }
  done
  for lib in libmicrohttpd libcurl; do
    readelf -dW "$3/voltrim-net" | grep NEEDED | grep -q "\[$lib" ||
      { echo "FAIL: voltrim-net does not link $lib"; exit 1; }
  done
  ;;
install)
  need cmake
  dest=$(mktemp -d)
  trap 'rm -rf "$dest"' EXIT
  # As the README says to: stripped.
  cmake --install "$3" --prefix "$dest" --strip >/dev/null
  need readelf
  for prog in "$dest/bin/voltrim" "$dest/bin/voltrim-probe" "$dest/$4/voltrim-net"; do
    ! readelf -SW "$prog" | grep -qE ' \.(symtab|debug_info) ' ||
      { echo "FAIL: $prog is installed with its symbols"; exit 1; }
  done
  for f in bin/voltrim bin/voltrim-probe "$4/voltrim-net" share/man/man1/voltrim.1.gz share/man/man1/voltrim-probe.1.gz \
    share/doc/voltrim/copyright share/doc/voltrim/NOTICE share/doc/voltrim/prometheus.md \
    share/doc/voltrim/json.md share/doc/voltrim/voltrim.schema.json share/doc/voltrim/energy.md \
    share/doc/voltrim/examples/voltrim-textfile.service share/doc/voltrim/examples/voltrim.json \
    share/doc/voltrim/examples/voltrim-exporter.service \
    share/doc/voltrim/examples/voltrim-exporter.socket \
    share/doc/voltrim/examples/voltrim-rules.yml; do
    [ -f "$dest/$f" ] || { echo "FAIL: $f is not installed"; exit 1; }
  done
  # Every file is under the Apache licence, and the copyright file says so for the whole tree.
  grep -qx 'License: Apache-2.0' "$dest/share/doc/voltrim/copyright" &&
    ! grep -q 'all-rights-reserved' "$dest/share/doc/voltrim/copyright" ||
    { echo "FAIL: the installed copyright does not grant the Apache licence"; exit 1; }
  # The installed voltrim finds the installed probe beside itself, with no help from the
  # environment.
  record=$(env -u VOLTRIM_PROBE_CMD PATH=/usr/bin:/bin VOLTRIM_EMIT=probe VOLTRIM_PROBE_SOURCE=sim \
    "$dest/bin/voltrim" --plain --format v2 -i 10)
  echo "$record" | grep -qx 'cards=2 interval_ms=10 units=raw' ||
    { echo "FAIL: the installed voltrim wrote:"; echo "$record"; exit 1; }
  # Both find the installed voltrim-net for their network modes: the web config is read before
  # anything is listened on, and only voltrim-net reads it.
  for prog in voltrim voltrim-probe; do
    told=$(env -u VOLTRIM_EMIT PATH=/usr/bin:/bin VOLTRIM_PROBE_SOURCE=sim "$dest/bin/$prog" \
      --listen 127.0.0.1:1 --web-config /nonexistent/web.yml 2>&1) && status=0 || status=$?
    [ "$status" = 1 ] &&
      [ "$told" = "$prog: web config \"/nonexistent/web.yml\": No such file or directory" ] ||
      { echo "FAIL: the installed $prog --listen ended with status $status:"; echo "$told"; exit 1; }
  done
  ;;
*)
  echo "usage: $0 man|units|rules|install|hardening|libraries SOURCE_DIR [MAN_DIR|BUILD_DIR [NET_DIR]]" >&2
  exit 2
  ;;
esac
echo "OK: $mode"
