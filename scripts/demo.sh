#!/usr/bin/env bash
# The main job, end to end on a fresh Debian 12 machine: installs what is needed, builds
# the updater, serves a sample product from a local resources server, and lets the updater
# download, verify and unpack it, close its window and relaunch the unpacked product.
# Usage: scripts/demo.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sku=veloran-demo
# The updater's download folder; it unpacks a zip installer beside the download.
downloads=/tmp/Veloran
product="$downloads/$sku/bin/$sku"

step() { printf '\n== %s\n' "$*"; }
say() { printf '   %s\n' "$*"; }

work=""
server=""
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

step "1/6 Installing the Debian packages the project needs (nothing to do when present)"
scripts/setup.sh

step "2/6 Building the updater and the demo resources server into $build/"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target updater testserver -j "$(nproc)"

step "3/6 Packing the sample product (demo/product) into a zip installer"
work=$(mktemp -d /tmp/veloran-demo.XXXXXX)
mkdir -p "$work/served/files"
zipfile="$work/served/files/$sku.zip"
(cd demo/product && zip -q -r -X "$zipfile" "$sku")
size=$(stat -c %s "$zipfile")
md5=$(md5sum "$zipfile" | cut -d ' ' -f 1)
sed -e "s/@SIZE@/$size/" -e "s/@MD5@/$md5/" demo/resources.json.in >"$work/resources.json"
say "$sku.zip: $size bytes, MD5 $md5 (the server announces both; the updater checks both)"
unzip -l "$zipfile" | sed 's/^/   /'

step "4/6 Starting the demo resources server (HTTPS on 127.0.0.1, a port of its own)"
"$build/bin/testserver" --https --root "$work/served" --json "$work/resources.json" >"$work/server.out" 2>"$work/server.err" &
server=$!
for _ in $(seq 100); do
    [ "$(wc -l <"$work/server.out")" -ge 2 ] && break
    kill -0 "$server" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
    sleep 0.1
done
port=$(sed -n 1p "$work/server.out")
ca=$(sed -n 2p "$work/server.out" | sed 's/^ca=//')
[ -n "$port" ] && [ -f "$ca" ] || { echo "the demo server did not start" >&2; exit 1; }
url="https://127.0.0.1:$port"
say "$url/api/resources/... describes $sku 2.0; $url/files/$sku.zip serves the installer"
say "the server's certificate comes from a test CA, trusted here through SSL_CERT_FILE"

step "5/6 Running the updater"
# Only the demo's own files go; the folder itself may be in use by other runs.
rm -rf "${downloads:?}/$sku" "$downloads/$sku.zip" "$downloads/$sku.zip".*
command=("$build/bin/updater" --product-sku "$sku" --server "$url" --affinity demo
         -- "$product" --launched-by-updater "hello world")
display=()
if [ -z "${DISPLAY:-}" ]; then
    display=(xvfb-run -a -s "-screen 0 1024x768x24")
    say "no display here: the window is shown on a virtual one (Xvfb)"
fi
say "${command[*]}"
say "the window downloads, verifies and unpacks into $downloads, closes, and the updater"
say "replaces itself with the relaunch command given after '--' (the unpacked product)."
say "its log lines (VELORAN_LOG) show each step:"
echo
status=0
SSL_CERT_FILE="$ca" VELORAN_LOG="warning,update_manager=info,download=debug,install=info" \
    "${display[@]}" "${command[@]}" || status=$?

step "6/6 Result"
if [ "$status" -eq 0 ] && [ -x "$product" ]; then
    say "the updater installed $sku 2.0 and relaunched it (the 'demo product:' lines above)."
else
    say "the update did not complete (exit status $status); see the log lines above."
fi
say "$downloads now holds (the downloaded zip and its confirm file were removed after the install):"
find "$downloads/$sku" -printf '   %M %10s  %p\n' 2>/dev/null || say "(nothing unpacked)"
exit "$status"
