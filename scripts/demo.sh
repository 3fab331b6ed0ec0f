#!/usr/bin/env bash
# The main job, end to end on a fresh Debian 12 machine: installs what is needed, builds
# the updater, serves two sample products from a local resources server, and lets the
# updater bring each one up to date:
# - veloran-demo, a zip installer: downloaded, verified and unpacked;
# - veloran-suite, a disk image: downloaded, verified, attached, and its package installed
#   silently by the privileged helper tool, which the demo starts (as root) and stops.
# After each update the updater closes its window and relaunches the product it installed.
# Usage: scripts/demo.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sku=veloran-demo
suite=veloran-suite
# The updater's download folder; it unpacks a zip installer beside the download.
downloads=/tmp/Veloran
product="$downloads/$sku/bin/$sku"
# The Linux stand-ins' install root (platform/ToolPaths_linux.cpp): packages install below it
# as macOS packages install below "/".
install_root=/opt/veloran
suite_product="$install_root/$suite/bin/$suite"

step() { printf '\n== %s\n' "$*"; }
say() { printf '   %s\n' "$*"; }

work=""
servers=()
helper=""
follower=""
stop_helper() {
    if [ -n "$helper" ]; then
        kill -TERM "$helper" 2>/dev/null || true
        wait "$helper" 2>/dev/null || true
        helper=""
    fi
    # Let the last helper lines through before the follower goes.
    sleep 0.3
    if [ -n "$follower" ]; then kill "$follower" 2>/dev/null || true; wait "$follower" 2>/dev/null || true; follower=""; fi
}
cleanup() {
    stop_helper
    for server in "${servers[@]}"; do kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; done
    if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

step "1/9 Installing the Debian packages the project needs (nothing to do when present)"
scripts/setup.sh

step "2/9 Building the updater (with its stand-in tools and helper tool) and the demo resources server into $build/"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target updater veloran-installhelper testserver -j "$(nproc)"

step "3/9 Packing the sample products: veloran-demo as a zip, veloran-suite as a disk image"
work=$(mktemp -d /tmp/veloran-demo.XXXXXX)
mkdir -p "$work/served/files" "$work/image"
zipfile="$work/served/files/$sku.zip"
(cd demo/product && zip -q -r -X "$zipfile" "$sku")
size=$(stat -c %s "$zipfile")
md5=$(md5sum "$zipfile" | cut -d ' ' -f 1)
say "$sku.zip: $size bytes, MD5 $md5 (the server announces both; the updater checks both)"
unzip -l "$zipfile" | sed 's/^/   /'
# Linux has no disk images: the stand-in "image" is a zip archive that the volume stand-in
# unpacks into the mount point; the stand-in package inside is a zip archive of the files to
# install, named relative to the install root.
(cd demo/disk-image/package && zip -q -r -X "$work/image/Veloran Suite.pkg" "$suite")
cp "demo/disk-image/Read Me.txt" "$work/image/"
dmgfile="$work/served/files/$suite.dmg"
(cd "$work/image" && zip -q -X "$dmgfile" "Veloran Suite.pkg" "Read Me.txt")
dmg_size=$(stat -c %s "$dmgfile")
dmg_md5=$(md5sum "$dmgfile" | cut -d ' ' -f 1)
say "$suite.dmg: $dmg_size bytes, MD5 $dmg_md5, a volume holding:"
unzip -l "$dmgfile" | sed 's/^/   /'
say "Veloran Suite.pkg installs:"
unzip -l "$work/image/Veloran Suite.pkg" | sed 's/^/   /'
sed -e "s/@SIZE@/$size/" -e "s/@MD5@/$md5/" demo/resources.json.in >"$work/resources.json"
sed -e "s/@SIZE@/$dmg_size/" -e "s/@MD5@/$dmg_md5/" demo/disk-image/resources.json.in >"$work/suite.json"

step "4/9 Starting the demo resources servers (HTTPS on 127.0.0.1, ports of their own)"
# One server per product: each answers every /api/resources/... request with its product's
# description and serves the installers with byte ranges. Sets port and ca.
start_server() {
    local name=$1
    "$build/bin/testserver" --https --root "$work/served" --json "$work/$name.json" \
        >"$work/$name.out" 2>"$work/$name.err" &
    servers+=($!)
    for _ in $(seq 100); do
        [ "$(wc -l <"$work/$name.out")" -ge 2 ] && break
        kill -0 "${servers[-1]}" 2>/dev/null || { cat "$work/$name.err" >&2; exit 1; }
        sleep 0.1
    done
    port=$(sed -n 1p "$work/$name.out")
    ca=$(sed -n 2p "$work/$name.out" | sed 's/^ca=//')
    [ -n "$port" ] && [ -f "$ca" ] || { echo "the demo server did not start" >&2; exit 1; }
}
start_server resources
url="https://127.0.0.1:$port"
demo_ca=$ca
start_server suite
suite_url="https://127.0.0.1:$port"
suite_ca=$ca
say "$url/api/resources/... describes $sku 2.0, $url/files/$sku.zip serves its installer;"
say "$suite_url/api/resources/... describes $suite 3.1, $suite_url/files/$suite.dmg serves its disk image"
say "the servers' certificates come from test CAs, trusted here through SSL_CERT_FILE"

step "5/9 Starting the privileged helper tool ($build/bin/veloran-installhelper, as root)"
if [ "$(id -u)" -ne 0 ]; then
    say "not running as root: the helper tool serves only as root, so the disk-image product"
    say "($suite) is left out; run the demo as root (or with sudo) to see its silent install."
else
    # The helper trusts only the updater beside it, and only while nobody else can change it.
    chmod go-w "$build/bin/updater"
    : >"$work/helper.log"
    tail -n +1 -f "$work/helper.log" | sed -u 's/^/   helper │ /' &
    follower=$!
    # --replace: a helper tool that serves already (installed by an earlier blessing) makes way.
    "$build/bin/veloran-installhelper" --replace >>"$work/helper.log" 2>&1 &
    helper=$!
    for _ in $(seq 100); do
        grep -q " serves com.Veloran.InstallHelper" "$work/helper.log" && break
        kill -0 "$helper" 2>/dev/null || { helper=""; break; }
        sleep 0.1
    done
    if [ -z "$helper" ]; then
        say "the helper tool did not start (its lines above say why); $suite is left out."
    else
        say "it listens at /run/veloran/com.Veloran.InstallHelper, serves only $build/bin/updater"
        say "(root's, closed to other writers), installs packages below $install_root; its lines"
        say "are marked 'helper │'"
    fi
fi

display=()
if [ -z "${DISPLAY:-}" ]; then
    display=(xvfb-run -a -s "-screen 0 1024x768x24")
    say "no display here: the windows are shown on a virtual one (Xvfb)"
fi
# run_updater CA COMMAND...
run_updater() {
    local status=0
    local trusted=$1
    shift
    say "$*"
    echo
    SSL_CERT_FILE="$trusted" VELORAN_LOG="warning,update_manager=info,download=debug,install=info,updater=trace" \
        "${display[@]}" "$@" || status=$?
    return "$status"
}

step "6/9 Updating $sku (a zip installer)"
# Only the demo's own files go; the folder itself may be in use by other runs.
rm -rf "${downloads:?}/$sku" "$downloads/$sku.zip" "$downloads/$sku.zip".*
# The shared folder goes too while it is empty, so that the helper makes it again.
rmdir "$install_root/Library/Veloran/Tessivane" 2>/dev/null || true
say "the window downloads, verifies and unpacks into $downloads, closes, and the updater"
say "replaces itself with the relaunch command given after '--' (the unpacked product)."
say "Before the install, the install thread asks the helper tool for the missing shared"
say "folder (CREATVN). The updater's log lines (VELORAN_LOG) show each step:"
status=0
run_updater "$demo_ca" "$build/bin/updater" --product-sku "$sku" --server "$url" --affinity demo \
    -- "$product" --launched-by-updater "hello world" || status=$?

suite_status=skipped
if [ -n "$helper" ]; then
    step "7/9 Updating $suite (a disk image, installed silently by the helper tool)"
    rm -rf "${install_root:?}/$suite" "$downloads/$suite.dmg" "$downloads/$suite.dmg".*
    say "the window downloads and verifies $suite.dmg, the install thread attaches it (the"
    say "volume stand-in) and asks the helper tool to install the package inside (INSTALL);"
    say "the helper installs it below $install_root, the updater relaunches the installed product:"
    suite_status=0
    run_updater "$suite_ca" "$build/bin/updater" --product-sku "$suite" --server "$suite_url" --affinity demo \
        -- "$suite_product" --launched-by-updater "silent install" || suite_status=$?

    step "8/9 Stopping the helper tool"
    stop_helper
else
    step "7/9 Updating $suite: left out (no helper tool)"
    step "8/9 Stopping the helper tool: none was started"
fi

step "9/9 Result"
if [ "$status" -eq 0 ] && [ -x "$product" ]; then
    say "the updater installed $sku 2.0 and relaunched it (the 'demo product:' lines above)."
else
    say "the update of $sku did not complete (exit status $status); see the log lines above."
fi
say "$downloads now holds (the downloaded zip and its confirm file were removed after the install):"
find "$downloads/$sku" -printf '   %M %10s  %p\n' 2>/dev/null || say "(nothing unpacked)"
if [ "$suite_status" = skipped ]; then
    say "$suite was left out: the helper tool needs root."
elif [ "$suite_status" -eq 0 ] && [ -x "$suite_product" ]; then
    say "the helper tool installed $suite 3.1 silently and the updater relaunched it (the"
    say "'suite product:' lines above). $install_root holds, as root's:"
    find "$install_root/$suite" "$install_root/Library" -printf '   %M %-5u %6s  %p\n' 2>/dev/null
else
    say "the update of $suite did not complete (exit status $suite_status); see the lines above."
    status=1
fi
exit "$status"
