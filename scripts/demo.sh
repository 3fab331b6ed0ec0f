#!/usr/bin/env bash
# The main job, end to end on a fresh Debian 12 machine: installs what is needed, builds
# the updater, serves two sample products from a local resources server, and lets the
# updater bring each one up to date:
# - veloran-demo, a zip installer: downloaded, verified and unpacked;
# - veloran-suite, a disk image: downloaded, verified, attached, and its package installed
#   silently by the privileged helper tool, which the demo starts (as root) and stops.
# After each update the updater closes its window and relaunches the product it installed.
# The first product is served slowly, and the demo saves a picture of the window in the
# middle of its download to <build-dir>/demo/updater-window.png.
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
# The picture of the window, and how long the first product's download lasts so that the
# window can be seen at work (its server sends the installer at size / this many bytes a
# second).
shot_folder="$(pwd)/$build/demo"
case $build in /*) shot_folder="$build/demo" ;; esac
shot="$shot_folder/updater-window.png"
download_seconds=4
# Colours of the window's progress bar (app/JUCEUpdaterApplication.cpp) and of its unfilled
# part, by which the demo tells how far the bar in the picture is filled.
bar_colour='#00bcfa'
track_colour='#eeeeee'

step() { printf '\n== %s\n' "$*"; }
say() { printf '   %s\n' "$*"; }

work=""
servers=()
helper=""
follower=""
xvfb=""
updater_pid=""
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
    if [ -n "$updater_pid" ]; then kill "$updater_pid" 2>/dev/null || true; wait "$updater_pid" 2>/dev/null || true; fi
    stop_helper
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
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
mkdir -p "$work/served/files" "$work/image" "$work/product"
zipfile="$work/served/files/$sku.zip"
# The product carries sample data, random bytes that zip cannot shrink, so that its download
# takes many reads and the progress bar moves in steps.
cp -R "demo/product/$sku" "$work/product/"
mkdir -p "$work/product/$sku/share"
head -c $((384 * 1024)) /dev/urandom >"$work/product/$sku/share/sample-data.bin"
(cd "$work/product" && zip -q -r -X "$zipfile" "$sku")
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
# start_server NAME [TESTSERVER-OPTION...]
start_server() {
    local name=$1
    shift
    "$build/bin/testserver" --https --root "$work/served" --json "$work/$name.json" "$@" \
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
rate=$((size / download_seconds + 1))
start_server resources --throttle "$rate"
url="https://127.0.0.1:$port"
demo_ca=$ca
start_server suite
suite_url="https://127.0.0.1:$port"
suite_ca=$ca
say "$url/api/resources/... describes $sku 2.0, $url/files/$sku.zip serves its installer"
say "slowly, $rate bytes a second (about $download_seconds s), so that the window can be seen at work;"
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

# Without a display the windows are shown on a virtual one, an Xvfb of the demo's own: only
# clients that hold its cookie may connect.
if [ -z "${DISPLAY:-}" ]; then
    export XAUTHORITY="$work/Xauthority"
    cookie=$(mcookie)
    : >"$XAUTHORITY"
    # The server takes every cookie of the file; the display's own entry follows once its
    # number is known.
    xauth -q add :0 . "$cookie"
    Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1024x768x24 -nolisten tcp \
        3>"$work/display" 2>"$work/xvfb.err" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.err" >&2; echo "Xvfb did not start" >&2; exit 1; }
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n 1 "$work/display")"
    xauth -q add "$DISPLAY" . "$cookie"
    say "no display here: the windows are shown on a virtual one (Xvfb, $DISPLAY)"
fi
# start_updater CA COMMAND...: starts the updater in the background and sets updater_pid.
start_updater() {
    local trusted=$1
    shift
    say "$*"
    echo
    SSL_CERT_FILE="$trusted" VELORAN_LOG="warning,update_manager=info,download=debug,install=info,updater=trace" \
        "$@" &
    updater_pid=$!
}
# wait_updater: waits for the updater (and the product that replaced it) to end; sets
# updater_status.
wait_updater() {
    updater_status=0
    wait "$updater_pid" || updater_status=$?
    updater_pid=""
}

# count_colour IMAGE COLOUR: how many pixels of the picture have that colour.
count_colour() {
    /usr/bin/convert "$1" -fuzz 1% -fill black +opaque "$2" -fill white -opaque "$2" \
        -format '%[fx:round(mean*w*h)]' info:
}
# bar_percent IMAGE: how far the progress bar in a picture of the window is filled, in
# percent; empty when the bar's colour is nowhere in it. It is read on a row just below the
# bar's top edge, above the percentage written on it: the pixels in the bar's colour against
# those of its unfilled part.
bar_percent() {
    local top filled track
    top=$(/usr/bin/convert "$1" -fuzz 1% -fill white +opaque "$bar_colour" -trim -format '%Y' info: 2>/dev/null) || return 0
    top=${top#+}
    case $top in '' | -* | *[!0-9]*) return 0 ;; esac
    /usr/bin/convert "$1" -crop "x1+0+$((top + 2))" +repage "$work/bar-row.png" 2>/dev/null || return 0
    filled=$(count_colour "$work/bar-row.png" "$bar_colour") || return 0
    track=$(count_colour "$work/bar-row.png" "$track_colour") || return 0
    if [ "$filled" -gt 0 ]; then echo $(((200 * filled / (filled + track) + 1) / 2)); fi
}
# shoot_window: while the updater runs, takes pictures of its window (the window only, also
# on a real display) and keeps as $shot the first that shows the bar a good part filled (40
# to 95 %), or else the last that showed it partly filled (from 5 %). Sets shot_result to
# the percentage shown, or to why there is no picture.
shoot_window() {
    local window percent="" kept=""
    mkdir -p "$shot_folder"
    rm -f "$shot"
    shot_result="no window titled \"Auto Update\" appeared"
    for _ in $(seq 300); do
        kill -0 "$updater_pid" 2>/dev/null || break
        window=$(xdotool search --all --onlyvisible --pid "$updater_pid" --name '^Auto Update$' 2>/dev/null | head -n 1) || true
        if [ -n "$window" ] && /usr/bin/import -window "$window" "$work/shot.png" 2>/dev/null; then
            percent=$(bar_percent "$work/shot.png")
            shot_result="no picture showed the bar partly filled (the last: ${percent:-no bar}${percent:+ %})"
            if [ -n "$percent" ] && [ "$percent" -ge 5 ] && [ "$percent" -le 95 ]; then
                mv "$work/shot.png" "$shot"
                kept=$percent
                [ "$percent" -lt 40 ] || break
            fi
        fi
        sleep 0.2
    done
    [ -n "$kept" ] || return 1
    shot_result=$kept
}

step "6/9 Updating $sku (a zip installer)"
# Only the demo's own files go; the folder itself may be in use by other runs.
rm -rf "${downloads:?}/$sku" "$downloads/$sku.zip" "$downloads/$sku.zip".*
# The shared folder goes too while it is empty, so that the helper makes it again.
rmdir "$install_root/Library/Veloran/Tessivane" 2>/dev/null || true
say "the window downloads, verifies and unpacks into $downloads, closes, and the updater"
say "replaces itself with the relaunch command given after '--' (the unpacked product)."
say "Before the install, the install thread asks the helper tool for the missing shared"
say "folder (CREATVN). While it downloads, the demo takes a picture of the window. The"
say "updater's log lines (VELORAN_LOG) show each step:"
start_updater "$demo_ca" "$build/bin/updater" --product-sku "$sku" --server "$url" --affinity demo \
    -- "$product" --launched-by-updater "hello world"
shot_status=0
shoot_window || shot_status=1
wait_updater
status=$updater_status
echo
if [ "$shot_status" -eq 0 ]; then
    say "the window in the middle of the download, its bar at $shot_result %: $shot"
else
    say "NO PICTURE of the window at a partial progress: $shot_result."
fi

suite_status=skipped
if [ -n "$helper" ]; then
    step "7/9 Updating $suite (a disk image, installed silently by the helper tool)"
    rm -rf "${install_root:?}/$suite" "$downloads/$suite.dmg" "$downloads/$suite.dmg".*
    say "the window downloads and verifies $suite.dmg, the install thread attaches it (the"
    say "volume stand-in) and asks the helper tool to install the package inside (INSTALL);"
    say "the helper installs it below $install_root, the updater relaunches the installed product:"
    start_updater "$suite_ca" "$build/bin/updater" --product-sku "$suite" --server "$suite_url" --affinity demo \
        -- "$suite_product" --launched-by-updater "silent install"
    wait_updater
    suite_status=$updater_status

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
if [ "$shot_status" -eq 0 ]; then
    say "the picture of the window at $shot_result %: $shot"
else
    say "the demo took no picture of the window at a partial progress: $shot_result."
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
