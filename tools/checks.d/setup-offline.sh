#!/usr/bin/env bash
# Set-up with the network out of reach, run by the real npm and apt clients against a closed local
# port: a model download that fails prints npm's own reason and stops set-up; with only the
# Vosk library missing, set-up says in one line that Vosk models will not run and succeeds, and
# a second run does not try npm again; the program built starts (to the camera). With package
# lists that cannot be fetched, set-up stops with its own line before apt looks for a package;
# an install shows a few lines and keeps apt's output in a log. apt works on a sandbox of its
# own (an empty package database, its own lists, a dpkg that installs nothing): the machine's
# packages are never touched.
set -euo pipefail
root="$1"
build="$2"
command -v npm >/dev/null 2>&1 || { echo "setup-offline: npm missing, check skipped"; exit 0; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() {
  [ -f "$tmp/out" ] && sed 's/^/  | /' "$tmp/out" >&2
  echo "setup-offline: $*" >&2
  exit 1
}

# A cache of its own, so that nothing comes from the machine's, and no retries.
export npm_config_registry="http://127.0.0.1:9/" npm_config_cache="$tmp/npm-cache"
export npm_config_fetch_retries=0 npm_config_update_notifier=false
mkdir -p "$tmp/bin"
printf '#!/bin/sh\necho "apt-get called: a package is missing" >&2\nexit 1\n' >"$tmp/bin/apt-get"
# npm through a door that counts its calls.
printf '#!/bin/sh\necho called >>"%s"\nexec "%s" "$@"\n' "$tmp/npm-calls" "$(command -v npm)" >"$tmp/bin/npm"
chmod +x "$tmp/bin/apt-get" "$tmp/bin/npm"
export PATH="$tmp/bin:$PATH"

# No model files yet: the models step stops with npm's reason and its own line.
mkdir -p "$tmp/fresh"
if bash "$root/tools/setup.d/10-models.sh" "$tmp/fresh" >"$tmp/out" 2>&1; then
  fail "the models step succeeded without the registry"
fi
grep -q "ECONNREFUSED 127.0.0.1:9" "$tmp/out" || fail "npm's reason for the failed download is not printed"
grep -q "^models: ERROR: npm could not fetch" "$tmp/out" || fail "the models step does not say what failed"

# The model files there, the Vosk library not: set-up succeeds with one line about Vosk.
site="$tmp/site"
mkdir -p "$site/tools" "$site/data/ml_models/hand" "$site/data/ml_models/body"
cp "$root/tools/setup.sh" "$site/tools/"
cp -r "$root/tools/setup.d" "$site/tools/"
for model in "$root"/data/ml_models/hand/*.tflite "$root"/data/ml_models/body/*.tflite; do
  [ -f "$model" ] || fail "no model files in $root/data/ml_models: run tools/setup.sh first"
  ln -s "$(readlink -f "$model")" "$site/data/ml_models/${model#"$root"/data/ml_models/}"
done
bash "$site/tools/setup.sh" >"$tmp/out" 2>&1 || fail "set-up failed with only the Vosk library out of reach"
[ "$(grep -c "Vosk models will not run" "$tmp/out")" = 1 ] || fail "set-up does not say once that Vosk models will not run"
grep -q "ECONNREFUSED 127.0.0.1:9" "$tmp/out" || fail "npm's reason for the failed Vosk download is not printed"
grep -q "^setup: done" "$tmp/out" || fail "set-up did not finish"
[ ! -e "$site/data/ml_models/vosk/libvosk.so" ] || fail "a Vosk library was installed"
[ -e "$site/data/ml_models/speech/english/en-us/mdef" ] || fail "the speech model is not linked"

# A second run does not try the Vosk library again, and says how to.
rm -f "$tmp/npm-calls"
start=$(date +%s%N)
bash "$site/tools/setup.sh" >"$tmp/out" 2>&1 || fail "the second set-up failed"
rerun_ms=$((($(date +%s%N) - start) / 1000000))
[ ! -e "$tmp/npm-calls" ] || fail "the second set-up called npm again"
grep "Vosk models will not run" "$tmp/out" | grep -q "to try again, delete $site/data/ml_models/vosk/fetch-failed" ||
  fail "the second set-up does not say how to try the Vosk library again"
((rerun_ms < 20000)) || fail "the second set-up took $rerun_ms ms"

# The program with that data folder beside it starts and gets as far as the camera.
camera="$(sed -n 's/.*"camera_nr": *\([0-9]*\).*/\1/p' "$root/data/config.json" | head -1)"
if [ -e "/dev/video$camera" ]; then
  echo "setup-offline: this machine has camera $camera; the start is not tried"
else
  [ -x "$build/zelvora_api" ] || fail "$build/zelvora_api is not built"
  cp "$build/zelvora_api" "$site/"
  for entry in "$root"/data/*; do
    [ "$(basename "$entry")" = ml_models ] || ln -s "$entry" "$site/data/"
  done
  status=0
  timeout 120 "$site/zelvora_api" >"$tmp/out" 2>&1 || status=$?
  [ "$status" = 1 ] && grep -q "Could not read the frame of camera $camera" "$tmp/out" ||
    fail "the program did not start as far as the camera (exit $status)"
fi

# Debian packages: every one missing from an empty package database, a package archive at the
# closed port and, where a case asks for it, a local one that has the packages. apt's own
# configuration of the machine is not read.
apt="$tmp/apt"
mkdir -p "$apt/etc/apt.conf.d" "$apt/etc/sources.list.d" "$apt/etc/preferences.d" "$apt/state" "$apt/lists/partial" \
  "$apt/cache/archives/partial" "$apt/log" "$apt/dpkg/info" "$apt/dpkg/updates" "$apt/repo"
: >"$apt/dpkg/status"
cat >"$apt/apt.conf" <<EOF
Dir::Etc "$apt/etc/";
Dir::Etc::main "/dev/null";
Dir::State "$apt/state/";
Dir::State::lists "$apt/lists/";
Dir::State::status "$apt/dpkg/status";
Dir::Cache "$apt/cache/";
Dir::Log "$apt/log/";
Dir::Bin::dpkg "$apt/dpkg-fake";
APT::Architecture "$(dpkg --print-architecture)";
Debug::NoLocking "true";
Acquire::Retries "0";
APT::Sandbox::User "root";
Acquire::http::Proxy "DIRECT";
EOF
# Says what dpkg says, to its output and to apt's status descriptor, and installs nothing.
cat >"$apt/dpkg-fake" <<'EOF'
#!/usr/bin/env bash
dir="$(dirname "$0")"
arch="$(cat "$dir/arch")"
fd=""
[ "$1" = --status-fd ] && fd="$2"
for a in "$@"; do
  case "$a" in
    *.deb)
      p="$(basename "$a" .deb)"
      echo "$p" >>"$dir/unpacked"
      echo "Unpacking $p ..."
      [ -z "$fd" ] || printf 'processing: unpack: %s\nstatus: %s:%s: half-installed\nstatus: %s:%s: unpacked\n' \
        "$p" "$p" "$arch" "$p" "$arch" >&"$fd" ;;
  esac
done
if [[ " $* " == *" --configure "* ]]; then
  while read -r p; do
    echo "Setting up $p ..."
    [ -z "$fd" ] || printf 'processing: configure: %s:%s\nstatus: %s:%s: half-configured\nstatus: %s:%s: installed\n' \
      "$p" "$arch" "$p" "$arch" "$p" "$arch" >&"$fd"
  done <"$dir/unpacked"
  exit "${FAKE_DPKG_STATUS:-0}"
fi
EOF
dpkg --print-architecture >"$apt/arch"
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$apt/dpkg-fake" "$tmp/bin/sudo"
rm "$tmp/bin/apt-get"
closed="deb [trusted=yes] http://127.0.0.1:9/debian bookworm main"
open_src="deb [trusted=yes] file:$apt/repo ./"
log="$site/build/setup-apt.log"
# sources.list, then the packages the local archive lacks.
apt_setup() {
  printf '%s\n' "$1" >"$apt/etc/sources.list"
  rm -rf "$apt/lists"/* "$apt/unpacked"
  mkdir -p "$apt/lists/partial"
  : >"$apt/repo/Packages"
  local p
  for p in "${packages[@]}"; do
    [[ " $2 " == *" $p "* ]] && continue
    printf 'Package: %s\nVersion: 1\nArchitecture: all\nFilename: ./%s.deb\nSize: %s\nSHA256: %s\n\n' \
      "$p" "$p" "$deb_size" "$deb_sha" >>"$apt/repo/Packages"
    ln -sf empty.deb "$apt/repo/$p.deb"
  done
}
mkdir -p "$tmp/deb/DEBIAN"
printf 'Package: empty\nVersion: 1\nArchitecture: all\nMaintainer: none <none@localhost>\nDescription: empty\n' \
  >"$tmp/deb/DEBIAN/control"
dpkg-deb --build "$tmp/deb" "$apt/repo/empty.deb" >/dev/null
deb_size=$(stat -c %s "$apt/repo/empty.deb")
deb_sha=$(sha256sum "$apt/repo/empty.deb" | cut -d' ' -f1)
export APT_CONFIG="$apt/apt.conf" DPKG_ADMINDIR="$apt/dpkg"
packages=()

# No list can be fetched: set-up's own line names the cause, under apt's reason, and no
# package is looked for.
apt_setup "$closed" ""
if bash "$site/tools/setup.sh" >"$tmp/out" 2>&1; then fail "set-up succeeded without the package archive"; fi
grep -q "Connection refused" "$tmp/out" || fail "apt's reason for the failed lists is not printed"
[ "$(tail -1 "$tmp/out")" = "setup: ERROR: the package archive could not be reached: apt fetched none of its package lists (apt's reason above; full log: $log)" ] ||
  fail "set-up does not end with the line that the package archive could not be reached"
! grep -qi "unable to locate\|couldn't find" "$tmp/out" "$log" || fail "apt looked for a package without its lists"
read -ra packages <<<"$(sed -n 's/^setup: installing \(.*\) (apt.s full output: .*/\1/p' "$tmp/out")"
((${#packages[@]} > 10)) || fail "set-up does not name the packages it installs"

# One source fails, the other lacks a package: set-up stops and names it.
apt_setup "$closed"$'\n'"$open_src" "${packages[0]}"
if bash "$site/tools/setup.sh" >"$tmp/out" 2>&1; then fail "set-up succeeded with a package missing from the lists"; fi
tail -1 "$tmp/out" | grep -q "^setup: ERROR: the package archive could not be reached: .* lack ${packages[0]} (" ||
  fail "set-up does not name the package missing from the lists"
! grep -qi "unable to locate" "$tmp/out" || fail "apt looked for a package without its lists"

# One source fails, the other has every package: set-up goes on, and the install shows a few
# lines while the log keeps what apt and dpkg said.
apt_setup "$closed"$'\n'"$open_src" ""
bash "$site/tools/setup.sh" >"$tmp/out" 2>&1 || fail "a failing source of the user's own stopped set-up"
grep -q "^W: Failed to fetch http://127.0.0.1:9/" "$tmp/out" || fail "the failing source is not shown"
grep -q "^setup: going on" "$tmp/out" || fail "set-up does not say that it goes on past the failing source"
grep -q "^setup: installing: 25 % 50 % 75 %" "$tmp/out" || fail "set-up does not show the install's progress"
grep -q "^Unpacking" "$tmp/out" && fail "dpkg's lines reach the screen"
grep -q "^Setting up ${packages[-1]} \.\.\." "$log" || fail "dpkg's lines are not in the log"
lines=$(wc -l <"$tmp/out")
((lines <= 20)) || fail "installing ${#packages[@]} packages printed $lines lines"
grep -q "^setup: done" "$tmp/out" || fail "set-up did not finish"

# dpkg fails: the last line says so and names the log.
apt_setup "$open_src" ""
if FAKE_DPKG_STATUS=1 bash "$site/tools/setup.sh" >"$tmp/out" 2>&1; then fail "set-up succeeded though dpkg failed"; fi
grep -q "^E: Sub-process .* returned an error code" "$tmp/out" || fail "apt's reason for the failed install is not printed"
[ "$(tail -1 "$tmp/out")" = "setup: ERROR: apt-get could not install the packages (apt's reason above; full log: $log)" ] ||
  fail "set-up does not end with a line that names the log"

echo "setup-offline: npm's and apt's reasons printed with set-up's own lines; without the Vosk library set-up goes on, a second run in $rerun_ms ms without npm, and the program starts; an install of ${#packages[@]} packages in $lines lines"
