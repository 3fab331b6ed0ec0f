#!/usr/bin/env bash
# Serves a 512 MiB file from nginx on 127.0.0.1 (own config, free port, current user) and
# prints, side by side: the downloader's time against `curl -o` of the same URL, the
# downloader's peak memory before and after, and (when it builds) FileChecksum against
# md5sum from Md5Bench, which makes and removes its own 1 GiB file.
# Everything lives in a temporary folder that is removed at the end.
#
#   bench/run_download_bench.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-h5}"
SIZE_MIB="${2:-512}"
RUNS=3

cmake --build "$BUILD" --target DownloadBench -j2 >/dev/null
BENCH="$BUILD/bin/DownloadBench"

WORK="$(mktemp -d /tmp/veloran-download-bench.XXXXXX)"
NGINX_PID=""
cleanup()
{
    if [[ -n "$NGINX_PID" ]]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# The worker may run under another account when started by root; it must read the files.
chmod 755 "$WORK"
mkdir -p "$WORK/www" "$WORK/temp" "$WORK/out"
echo "Creating a ${SIZE_MIB} MiB file..."
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/installer.bin"
MD5="$(md5sum "$WORK/www/installer.bin" | cut -d' ' -f1)"

PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat > "$WORK/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $WORK/temp/body;
    proxy_temp_path $WORK/temp/proxy;
    fastcgi_temp_path $WORK/temp/fastcgi;
    uwsgi_temp_path $WORK/temp/uwsgi;
    scgi_temp_path $WORK/temp/scgi;
    server {
        listen 127.0.0.1:$PORT;
        root $WORK/www;
    }
}
CONF
nginx -e "$WORK/error.log" -p "$WORK" -c "$WORK/nginx.conf" &
NGINX_PID=$!
URL="http://127.0.0.1:$PORT/installer.bin"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$URL" && break; sleep 0.1; done

now() { date +%s.%N; }
best() { sort -g | head -1; }

echo "Warming the page cache..."
cat "$WORK/www/installer.bin" > /dev/null

CURL_TIMES=(); DL_TIMES=(); DLMD5_TIMES=(); CURLMD5_TIMES=()
for run in $(seq "$RUNS"); do
    rm -f "$WORK/out/curl.bin"
    t0=$(now); curl -sf -o "$WORK/out/curl.bin" "$URL"; t1=$(now)
    CURL_TIMES+=("$(echo "$t1 - $t0" | bc -l)")
    rm -f "$WORK/out/curl.bin"

    t0=$(now); curl -sf -o "$WORK/out/curl.bin" "$URL"; md5sum "$WORK/out/curl.bin" > /dev/null; t1=$(now)
    CURLMD5_TIMES+=("$(echo "$t1 - $t0" | bc -l)")
    rm -f "$WORK/out/curl.bin"

    t0=$(now); "$BENCH" "$URL" "$WORK/out/dl.bin" > "$WORK/dl.txt" || { cat "$WORK/dl.txt"; exit 1; }; t1=$(now)
    DL_TIMES+=("$(echo "$t1 - $t0" | bc -l)")
    rm -f "$WORK/out/dl.bin"

    t0=$(now); "$BENCH" "$URL" "$WORK/out/dl.bin" "$MD5" > "$WORK/dlmd5.txt" || { cat "$WORK/dlmd5.txt"; exit 1; }; t1=$(now)
    DLMD5_TIMES+=("$(echo "$t1 - $t0" | bc -l)")
    rm -f "$WORK/out/dl.bin"
done

C=$(printf '%s\n' "${CURL_TIMES[@]}" | best)
D=$(printf '%s\n' "${DL_TIMES[@]}" | best)
CM=$(printf '%s\n' "${CURLMD5_TIMES[@]}" | best)
DM=$(printf '%s\n' "${DLMD5_TIMES[@]}" | best)
echo
echo "== ${SIZE_MIB} MiB from nginx on 127.0.0.1, best of $RUNS (whole process, wall clock) =="
printf 'curl -o                     : %.3f s\n' "$C"
printf 'downloader                  : %.3f s   ratio downloader/curl %.2f\n' "$D" "$(echo "$D / $C" | bc -l)"
printf 'curl -o + md5sum            : %.3f s\n' "$CM"
printf 'downloader + MD5 check      : %.3f s   ratio %.2f\n' "$DM" "$(echo "$DM / $CM" | bc -l)"
echo
echo "== downloader, in-process figures of the last runs =="
grep -h -E '^downloader' "$WORK/dl.txt" "$WORK/dlmd5.txt"

MD5BENCH="$BUILD/bin/Md5Bench"
if [[ -f "$ROOT/bench/Md5Bench.cpp" ]] && cmake --build "$BUILD" --target Md5Bench -j2 >/dev/null 2>&1 && [[ -x "$MD5BENCH" ]]; then
    echo
    echo "== FileChecksum against md5sum (Md5Bench) =="
    "$MD5BENCH" || true
fi
