#!/usr/bin/env bash
# scripts/install-deps.sh on a machine of stand-ins (id, sudo, uname,
# dpkg-query, apt-cache, apt-get as small scripts on a PATH of their own):
# without root and without sudo it says so before anything else; on a bare
# root it writes the hosts file with localhost and the machine's name,
# fetches the package lists before it asks what apt knows, chooses the
# package names this release has, keeps apt's output in its log, shows one
# line per step, and names the log when a step fails.
# Arguments: the source folder.
set -euo pipefail
script=$1/scripts/install-deps.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-deps-XXXXXX")
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
for tool in bash env grep tee cat printf sed rm mkdir; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
stub() { printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$bin/$1" && chmod +x "$bin/$1"; }
stub id 'echo "${FAKE_UID:-1000}"'
stub uname 'echo plotroom'
stub dpkg-query 'exit 1'   # nothing installed
# apt knows the Debian 13 names once the lists are fetched.
stub apt-cache '[ -e "$FAKE_DIR/lists" ] || exit 100
for name in "${@:2}"; do [ "$name" = libclang-rt-14-dev ] && exit 100; done; exit 0'
stub apt-get 'echo "apt-get $*" >>"$FAKE_DIR/calls"
for i in $(seq 200); do echo "Unpacking package $i ..."; done
[ "$1" = update ] && : >"$FAKE_DIR/lists"
[ "$1" = install ] && [ -n "${FAKE_FAIL:-}" ] && exit 100
exit 0'
ln -s "$(command -v seq)" "$bin/seq"
run() {
  env -i PATH="$bin" TMPDIR="$work/tmp" FAKE_DIR="$work" VYR_HOSTS_FILE="$work/hosts" "$@" \
    bash "$script" >"$work/out" 2>&1
}
failures=0
fail() {
  echo "FAIL: $*"
  sed 's/^/    /' "$work/out"
  failures=$((failures + 1))
}
mkdir "$work/tmp"

# Not root, no sudo: the first and only thing it does is say so.
status=0
run || status=$?
[ $status -eq 1 ] || fail "without sudo: exit $status"
grep -q 'run this as root, or install sudo' "$work/out" || fail "without sudo: no word of it"
[ ! -e "$work/hosts" ] && [ ! -e "$work/calls" ] || fail "without sudo: it went on"

# Through sudo, on a bare root.
stub sudo 'exec "$@"'
status=0
run || status=$?
[ $status -eq 0 ] || fail "through sudo: exit $status"
grep -q '^127.0.0.1[[:space:]]*localhost$' "$work/hosts" || fail "no localhost in the hosts file"
grep -q '^127.0.1.1[[:space:]]*plotroom$' "$work/hosts" || fail "the machine's name is not in the hosts file"
grep -q '^apt-get install .* libclang-rt-19-dev' "$work/calls" || fail "not the libFuzzer package this release has"
[ "$(head -1 "$work/calls")" = "apt-get update" ] || fail "the lists were not fetched first"
[ "$(grep -c update "$work/calls")" -eq 1 ] || fail "the lists were fetched twice"
grep -q Unpacking "$work/out" && fail "apt's output reached the terminal"
grep -v '^install-deps: ' "$work/out" | grep -q . && fail "a line on the terminal that is not a step"
[ "$(grep -c Unpacking "$work/tmp/vyr-install-deps.log")" -eq 400 ] || fail "apt's output is not in the log"

# Run again with its name there already: the file stays as it is.
before=$(cat "$work/hosts")
rm -f "$work/lists" "$work/calls"
status=0
run FAKE_FAIL=1 || status=$?
[ "$(cat "$work/hosts")" = "$before" ] || fail "the hosts file changed on the second run"
[ $status -eq 1 ] || fail "a failed install: exit $status"
grep -q "failed; apt's output is in $work/tmp/vyr-install-deps.log" "$work/out" || fail "a failed step does not name the log"

# As root no sudo is needed.
rm "$bin/sudo" "$work/lists"
status=0
run FAKE_UID=0 || status=$?
[ $status -eq 0 ] || fail "as root without sudo: exit $status"
[ $failures -eq 0 ]
