#!/usr/bin/env bash
# The updater's speed, waiting cost and memory beside what a user would otherwise run. Each
# time figure is a ratio of two runs made back to back in the same round, on the same files
# (the order alternates between rounds); the script prints every round and the median:
#
#  1. download: the downloader alone (DownloadBench, no checksum) against `curl -o`;
#  2. MD5 while the bytes arrive: the downloader with the expected MD5 against
#     `curl -o && md5sum`, and how many bytes the downloader reads back from files;
#  3. whole update: `updater` from its start to the relaunch (description, download, checks,
#     unpacking, window) against `curl -o && md5sum && unzip` of the same stored zip, with
#     the steps of both and the install steps alone (InstallBench against md5sum, unzip);
#  4. waiting: the updater's share of a core, per thread, while its transfer trickles
#     (256 KiB every 2 s) and while it stalls, beside curl's on the same trickle and a bare
#     JUCE window's (IdleWindowBench), the framework's own floor;
#  5. memory: the updater's peak resident memory over a whole update of a 512 MiB and of a
#     1 GiB zip, the downloader's growth over a 1 GiB download, and curl's and unzip's peaks.
#
# nginx (own configuration, free port, started and stopped here) serves the zips and the
# product descriptions on 127.0.0.1; the waiting figures use the trickling server of
# bench_tools.py. The window goes to an Xvfb display started here. The updater downloads and
# unpacks into its own folder /tmp/Veloran, under product names of this run that are removed
# afterwards; everything else lives in a temporary folder removed at the end. The machine
# should be otherwise idle: other work on it shows as spread between the rounds.
#
#   bench/run_bench.sh [BUILD_DIR] [ROUNDS] [SIZE_MIB]
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
ROUNDS="${2:-5}"
SIZE_MIB="${3:-512}"
BIG_MIB=1024
TOOLS="$ROOT/bench/bench_tools.py"
DOWNLOADS=/tmp/Veloran
LOG_LEVELS="warning,download=info,install=info,update_manager=info"

cmake --build "$BUILD" --target updater DownloadBench InstallBench IdleWindowBench -j2 >/dev/null
UPDATER="$BUILD/bin/updater"
IDLE_WINDOW="$BUILD/bin/IdleWindowBench"
DOWNLOAD_BENCH="$BUILD/bin/DownloadBench"
INSTALL_BENCH="$BUILD/bin/InstallBench"

WORK="$(mktemp -d /tmp/veloran-bench.XXXXXX)"
SKU="veloran-bench-$$"
# The processes started in the background, each stopped by its own id.
PIDS=()
stopSpawned()
{
    local pid kept=()
    for pid in "$@"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for pid in "${PIDS[@]}"; do
        [[ " $* " == *" $pid "* ]] || kept+=("$pid")
    done
    PIDS=("${kept[@]}")
}
cleanup()
{
    stopSpawned "${PIDS[@]}"
    rm -rf "$WORK" "${DOWNLOADS:?}/$SKU"*
}
trap cleanup EXIT
# Starts the command in the background; its id is left in SPAWNED.
spawn()
{
    "$@" &
    SPAWNED=$!
    PIDS+=("$SPAWNED")
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f to %.2f", lo, hi }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# Seconds (first field) of the last line of a timing file.
seconds() { tail -1 "$1" | cut -d' ' -f1; }
peakKb() { tail -1 "$1" | cut -d' ' -f2; }
timed() { local out="$1"; shift; python3 "$TOOLS" time "$out" -- "$@"; }

# --- Files -------------------------------------------------------------------------------
# A stored zip (no compression) of one folder named after the product with one random file,
# as a product's zip installer.
makeZip()
{
    local name="$1" mib="$2"
    mkdir -p "$WORK/pack/$name"
    head -c "$((mib * 1024 * 1024))" /dev/urandom >"$WORK/pack/$name/payload.bin"
    (cd "$WORK/pack" && zip -q -0 -r -X "$WORK/www/$name.zip" "$name")
    rm -rf "$WORK/pack/$name"
    local size md5
    size=$(stat -c %s "$WORK/www/$name.zip")
    md5=$(md5sum "$WORK/www/$name.zip" | cut -d' ' -f1)
    cat >"$WORK/www/descriptions/$name.json" <<JSON
{ "resources": [ { "product_sku": "$name", "name": "$name", "version": "2.0",
  "permalink": "http://127.0.0.1:PORT/$name.zip", "size": "$size", "checksum": "$md5",
  "links": { "product_page": { "href": "https://www.veloran.com/$name" } } } ] }
JSON
    echo "$md5" >"$WORK/$name.md5"
}

chmod 755 "$WORK"
mkdir -p "$WORK/www/descriptions" "$WORK/temp" "$WORK/out" "$WORK/pipe" "$WORK/times"
echo "Creating a ${SIZE_MIB} MiB and a ${BIG_MIB} MiB stored zip..."
makeZip "$SKU" "$SIZE_MIB"
makeZip "$SKU-big" "$BIG_MIB"
ZIP="$WORK/www/$SKU.zip"
MD5="$(cat "$WORK/$SKU.md5")"

# --- Servers and display -----------------------------------------------------------------
PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
sed -i "s/PORT/$PORT/" "$WORK"/www/descriptions/*.json
cat >"$WORK/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log warn;
events { worker_connections 64; }
http {
    # When each request ended (seconds since the epoch) and how long it took: the start of
    # the updater's download on the same clock as its process start.
    log_format bench '\$msec \$request_time \$request_uri';
    access_log $WORK/access.log bench;
    sendfile on;
    client_body_temp_path $WORK/temp/body;
    proxy_temp_path $WORK/temp/proxy;
    fastcgi_temp_path $WORK/temp/fastcgi;
    uwsgi_temp_path $WORK/temp/uwsgi;
    scgi_temp_path $WORK/temp/scgi;
    server {
        listen 127.0.0.1:$PORT;
        root $WORK/www;
        # /api/resources/soft/SKU/mac/AFFINITY: the description of that product.
        location ~ "^/api/resources/[^/]+/([^/;]+)/" {
            default_type application/json;
            try_files /descriptions/\$1.json =404;
        }
    }
}
CONF
nginx -t -q -e "$WORK/error.log" -p "$WORK" -c "$WORK/nginx.conf"
spawn nginx -e "$WORK/error.log" -p "$WORK" -c "$WORK/nginx.conf" >/dev/null 2>&1
BASE="http://127.0.0.1:$PORT"
URL="$BASE/$SKU.zip"
BIG_URL="$BASE/$SKU-big.zip"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$URL" && break; sleep 0.1; done
curl -sf -o /dev/null "$BASE/api/resources/soft/$SKU/mac/" || { echo "nginx does not serve the description" >&2; exit 1; }

spawn Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null
for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
DISPLAY_NAME=":$(head -1 "$WORK/display")"

echo "Warming the page cache..."
cat "$ZIP" "$WORK/www/$SKU-big.zip" >/dev/null

# One whole update by the updater: the relaunch command is /bin/true, so the run ends when
# the updater has replaced itself with it. Fails unless the update was installed.
runUpdater()
{
    local sku="$1" times="$2" log="$3"
    rm -rf "${DOWNLOADS:?}/$sku" "$DOWNLOADS/$sku.zip"*
    DISPLAY="$DISPLAY_NAME" VELORAN_LOG="$LOG_LEVELS" timed "$times" \
        "$UPDATER" --product-sku "$sku" --server "$BASE" -- /bin/true >"$log" 2>&1
    if ! grep -q "complete with status install complete" "$log" || [[ ! -f "$DOWNLOADS/$sku/payload.bin" ]]; then
        echo "the update of $sku did not install; its log:" >&2
        cat "$log" >&2
        exit 1
    fi
    rm -rf "${DOWNLOADS:?}/$sku" "$DOWNLOADS/$sku.zip"*
}

runPipeline()
{
    local times="$1"
    rm -rf "$WORK/pipe"/*
    timed "$times.curl" curl -sf -o "$WORK/pipe/p.zip" "$URL"
    timed "$times.md5sum" md5sum "$WORK/pipe/p.zip" >/dev/null 2>&1
    timed "$times.unzip" unzip -q -o "$WORK/pipe/p.zip" -d "$WORK/pipe/out"
    awk -v a="$(seconds "$times.curl")" -v b="$(seconds "$times.md5sum")" -v c="$(seconds "$times.unzip")" \
        'BEGIN { printf "%.6f\n", a + b + c }' >>"$times"
    rm -rf "$WORK/pipe"/*
}

# Milliseconds of the first log line that holds the text.
logMs() { grep -m1 -F "$2" "$1" | sed -n 's/^\[0*\([0-9][0-9]*\)ms\].*/\1/p'; }

# The steps of the last whole update of the product: from its log (milliseconds since the
# logging started), placed on the clock of its process start by the start of its download,
# which nginx logs. Appends: start-up to the download, download with MD5, to the install
# thread, check + unpack + hand back, to the relaunch (seconds).
recordSteps()
{
    local log="$1" times="$2" start done run collected requested
    start=$(logMs "$log" "Download start"); done=$(logMs "$log" "Download complete")
    run=$(logMs "$log" "Run $DOWNLOADS/$SKU.zip"); collected=$(logMs "$log" "complete with status")
    requested=$(grep " /$SKU.zip\$" "$WORK/access.log" | tail -1 | awk '{ printf "%.3f", $1 - $2 }')
    tail -1 "$times" | awk -v s="$start" -v d="$done" -v r="$run" -v c="$collected" -v q="$requested" \
        '{ printf "%.3f %.3f %.3f %.3f %.3f\n", q - $3, (d - s) / 1000, (r - d) / 1000, (c - r) / 1000,
           $3 + $1 - (q + (c - s) / 1000) }'
}

T="$WORK/times"
echo "Running $ROUNDS rounds..."
for round in $(seq "$ROUNDS"); do
    # 1. Download alone.
    rm -f "$WORK/out/"*
    if ((round % 2)); then
        timed "$T/curl" curl -sf -o "$WORK/out/c.zip" "$URL"; rm -f "$WORK/out/"*
        "$DOWNLOAD_BENCH" "$URL" "$WORK/out/d.zip" >"$WORK/dl.txt"; rm -f "$WORK/out/"*
    else
        "$DOWNLOAD_BENCH" "$URL" "$WORK/out/d.zip" >"$WORK/dl.txt"; rm -f "$WORK/out/"*
        timed "$T/curl" curl -sf -o "$WORK/out/c.zip" "$URL"; rm -f "$WORK/out/"*
    fi
    sed -n 's/^seconds=\([^ ]*\).*/\1/p' "$WORK/dl.txt" >>"$T/dl"
    ratio "$(tail -1 "$T/dl")" "$(seconds "$T/curl")" >>"$T/r1"; echo >>"$T/r1"

    # 2. Download with the MD5 check.
    timed "$T/curlmd5.curl" curl -sf -o "$WORK/out/c.zip" "$URL"
    timed "$T/curlmd5.md5" md5sum "$WORK/out/c.zip" >/dev/null 2>&1; rm -f "$WORK/out/"*
    "$DOWNLOAD_BENCH" "$URL" "$WORK/out/d.zip" "$MD5" >"$WORK/dlmd5.txt"; rm -f "$WORK/out/"*
    sed -n 's/^seconds=\([^ ]*\).*/\1/p' "$WORK/dlmd5.txt" >>"$T/dlmd5"
    sed -n 's/.*file_read_bytes=\([0-9-]*\).*/\1/p' "$WORK/dlmd5.txt" >>"$T/dlmd5.read"
    awk -v a="$(seconds "$T/curlmd5.curl")" -v b="$(seconds "$T/curlmd5.md5")" 'BEGIN { printf "%.6f\n", a + b }' >>"$T/curlmd5"
    ratio "$(tail -1 "$T/dlmd5")" "$(tail -1 "$T/curlmd5")" >>"$T/r2"; echo >>"$T/r2"

    # 3. Whole update.
    if ((round % 2)); then
        runPipeline "$T/pipe"
        runUpdater "$SKU" "$T/upd" "$WORK/upd.log"; recordSteps "$WORK/upd.log" "$T/upd" >>"$T/steps"
    else
        runUpdater "$SKU" "$T/upd" "$WORK/upd.log"; recordSteps "$WORK/upd.log" "$T/upd" >>"$T/steps"
        runPipeline "$T/pipe"
    fi
    ratio "$(seconds "$T/upd")" "$(tail -1 "$T/pipe")" >>"$T/r3"; echo >>"$T/r3"
    rm -f "$WORK/out/"*; rm -rf "$WORK/out/unpacked"
    "$INSTALL_BENCH" "$ZIP" "$WORK/out/unpacked" >"$WORK/install.txt"
    sed -n 's/^check_seconds=\([^ ]*\) unpack_seconds=\(.*\)$/\1 \2/p' "$WORK/install.txt" >>"$T/install"
    rm -rf "$WORK/out/unpacked"
    printf '  round %d: download %.2f, with MD5 %.2f, whole update %.2f (times ours / theirs)\n' "$round" \
        "$(tail -1 "$T/r1")" "$(tail -1 "$T/r2")" "$(tail -1 "$T/r3")"
done

# 4. Waiting.
echo "Measuring the waiting cost (about a minute)..."
cpuWhileWaiting()
{
    local piece="$1" warmup="$2" span="$3" name="$4" result="$5"
    local portfile="$WORK/trickle-$name.port" server updater client idle tport
    spawn python3 "$TOOLS" trickle "$portfile" $((SIZE_MIB * 1024 * 1024)) "$piece" 2 "$SKU-$name"
    server=$SPAWNED
    for _ in $(seq 100); do [[ -s "$portfile" ]] && break; sleep 0.1; done
    tport=$(cat "$portfile")
    rm -rf "${DOWNLOADS:?}/$SKU-$name"*
    DISPLAY="$DISPLAY_NAME" spawn "$UPDATER" --product-sku "$SKU-$name" --server "http://127.0.0.1:$tport" \
        -- /bin/true >"$WORK/wait-$name.log" 2>&1
    updater=$SPAWNED
    spawn curl -s -o /dev/null "http://127.0.0.1:$tport/$SKU-$name.zip"
    client=$SPAWNED
    # The floor, measured over the same span: a window of the GUI framework that does nothing.
    DISPLAY="$DISPLAY_NAME" spawn "$IDLE_WINDOW" >/dev/null 2>&1
    idle=$SPAWNED
    sleep "$warmup"
    python3 "$TOOLS" cpu "$client" "$span" >"$result.curl" &
    local measureClient=$!
    python3 "$TOOLS" cpu "$idle" "$span" >"$result.idle" &
    local measureIdle=$!
    python3 "$TOOLS" cpu "$updater" "$span" >"$result"
    wait "$measureClient" "$measureIdle"
    stopSpawned "$updater" "$client" "$server" "$idle"
    rm -rf "${DOWNLOADS:?}/$SKU-$name"*
}
# The client's receive timeout is 10 s: a stall is measured before it gives up.
cpuWhileWaiting 262144 4 20 trickle "$WORK/cpu-trickle"
cpuWhileWaiting 0 1.5 7 stall "$WORK/cpu-stall"

# 5. Memory.
echo "Measuring memory over a ${BIG_MIB} MiB update and download..."
runUpdater "$SKU-big" "$T/upd-big" "$WORK/upd-big.log"
"$DOWNLOAD_BENCH" "$BIG_URL" "$WORK/out/big.zip" >"$WORK/dl-big.txt"; rm -f "$WORK/out/"*
timed "$T/curl-big" curl -sf -o "$WORK/out/big.zip" "$BIG_URL"
timed "$T/unzip-big" unzip -q -o "$WORK/out/big.zip" -d "$WORK/out/unpacked"; rm -rf "$WORK/out/"*

# --- Figures -----------------------------------------------------------------------------
col() { cut -d' ' -f"$1" "$2"; }
med() { median <"$1"; }
echo
echo "== ${SIZE_MIB} MiB stored zip from nginx on 127.0.0.1, $ROUNDS rounds; median (range of the per-round ratios) =="
printf '1. download            ours %6.3f s   curl -o %6.3f s                      ratio %.2f (%s)\n' \
    "$(med "$T/dl")" "$(col 1 "$T/curl" | median)" "$(med "$T/r1")" "$(spread <"$T/r1")"
printf '2. download + MD5      ours %6.3f s   curl -o && md5sum %6.3f s            ratio %.2f (%s)\n' \
    "$(med "$T/dlmd5")" "$(med "$T/curlmd5")" "$(med "$T/r2")" "$(spread <"$T/r2")"
printf '   bytes the downloader read back from files: %s (median)\n' "$(med "$T/dlmd5.read")"
printf '3. whole update        ours %6.3f s   curl && md5sum && unzip %6.3f s      ratio %.2f (%s)\n' \
    "$(col 1 "$T/upd" | median)" "$(med "$T/pipe")" "$(med "$T/r3")" "$(spread <"$T/r3")"
printf '   pipeline steps: curl %.3f s, md5sum %.3f s, unzip %.3f s\n' \
    "$(col 1 "$T/pipe.curl" | median)" "$(col 1 "$T/pipe.md5sum" | median)" "$(col 1 "$T/pipe.unzip" | median)"
printf '   updater steps: start-up to the download %.3f s, download with MD5 %.3f s, to the install thread %.3f s,\n' \
    "$(col 1 "$T/steps" | median)" "$(col 2 "$T/steps" | median)" "$(col 3 "$T/steps" | median)"
printf '                  check + unpack + hand back %.3f s, to the relaunch %.3f s\n' \
    "$(col 4 "$T/steps" | median)" "$(col 5 "$T/steps" | median)"
printf '   install steps alone: checksum check %.3f s (md5sum %.3f s), unpacking %.3f s (unzip %.3f s)\n' \
    "$(col 1 "$T/install" | median)" "$(col 1 "$T/pipe.md5sum" | median)" "$(col 2 "$T/install" | median)" \
    "$(col 1 "$T/pipe.unzip" | median)"
echo
echo "== waiting: share of one core, measured at the same time as a bare JUCE window that does nothing =="
printf '4. trickle (256 KiB every 2 s)   updater %5.2f %%   bare JUCE window %5.2f %%   curl %5.2f %%\n' \
    "$(head -1 "$WORK/cpu-trickle")" "$(head -1 "$WORK/cpu-trickle.idle")" "$(head -1 "$WORK/cpu-trickle.curl")"
tail -n +2 "$WORK/cpu-trickle"
tail -n +2 "$WORK/cpu-trickle.idle"
printf '   stall (no byte comes)          updater %5.2f %%   bare JUCE window %5.2f %%   curl %5.2f %%\n' \
    "$(head -1 "$WORK/cpu-stall")" "$(head -1 "$WORK/cpu-stall.idle")" "$(head -1 "$WORK/cpu-stall.curl")"
tail -n +2 "$WORK/cpu-stall"
tail -n +2 "$WORK/cpu-stall.idle"
echo
echo "== memory: peak resident =="
mib() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }
peak=$(col 2 "$T/upd" | sort -g | tail -1)
printf '5. updater, whole update: %s MiB zip %s MiB, %s MiB zip %s MiB (growth %s MiB)\n' \
    "$SIZE_MIB" "$(mib "$peak")" "$BIG_MIB" "$(mib "$(peakKb "$T/upd-big")")" \
    "$(mib "$(($(peakKb "$T/upd-big") - peak))")"
printf '   downloader over a %s MiB download: %s\n' "$BIG_MIB" "$(grep '^downloader peak' "$WORK/dl-big.txt" | sed 's/^downloader peak memory (VmHWM): //')"
printf '   curl -o %s MiB: %s MiB; unzip of it: %s MiB\n' "$BIG_MIB" "$(mib "$(peakKb "$T/curl-big")")" \
    "$(mib "$(peakKb "$T/unzip-big")")"
