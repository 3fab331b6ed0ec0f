#!/usr/bin/env python3
"""Small helpers for bench/run_bench.sh.

  bench_tools.py time OUTPUT -- COMMAND [ARG ...]
      Runs the command and appends one line to OUTPUT: the wall-clock seconds from its start
      to its end, the peak resident memory in KiB of the process (the kernel keeps the peak
      across an exec, so a program that replaces itself is measured whole) and the time of
      its start in seconds since the epoch. The command's own output goes to stderr. Exits
      with the command's status.

  bench_tools.py trickle PORT_FILE SIZE PIECE INTERVAL SKU...
      Serves, on 127.0.0.1 with a free port written to PORT_FILE, the description of each SKU
      (version 2.0, an installer of SIZE bytes) and that installer, which arrives slowly:
      PIECE bytes every INTERVAL seconds (PIECE 0: the body never comes). Runs until killed.

  bench_tools.py cpu PID SECONDS
      Prints the share of one core that the process used over SECONDS, then the share of each
      of its threads.
"""

import http.server
import json
import os
import resource
import socketserver
import subprocess
import sys
import time


def cmd_time(argv):
    output = argv[0]
    command = argv[argv.index("--") + 1:]
    started = time.time()
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=sys.stderr, stderr=sys.stderr)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    with open(output, "a") as out:
        out.write("%.6f %d %.6f\n" % (seconds, usage.ru_maxrss, started))
    return os.waitstatus_to_exitcode(status)


def cmd_trickle(argv):
    port_file, size, piece, interval = argv[0], int(argv[1]), int(argv[2]), float(argv[3])
    skus = argv[4:]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            port = self.server.server_address[1]
            if self.path.startswith("/api/resources/"):
                items = [{"product_sku": sku, "name": sku, "version": "2.0",
                          "permalink": "http://127.0.0.1:%d/%s.zip" % (port, sku),
                          "size": str(size), "checksum": "0" * 32,
                          "links": {"product_page": {"href": "https://www.veloran.com/" + sku}}}
                         for sku in skus if "/" + sku + "/" in self.path]
                body = json.dumps({"resources": items}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.flush()
            block = b"\0" * piece
            sent = 0
            try:
                while sent < size:
                    time.sleep(interval)
                    if piece:
                        self.wfile.write(block)
                        self.wfile.flush()
                        sent += piece
            except (BrokenPipeError, ConnectionResetError):
                pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    with open(port_file + ".tmp", "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


def cpu_ticks(stat_path):
    with open(stat_path) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def cmd_cpu(argv):
    pid, seconds = int(argv[0]), float(argv[1])
    hz = os.sysconf("SC_CLK_TCK")
    task_dir = "/proc/%d/task" % pid

    def threads():
        result = {}
        for tid in os.listdir(task_dir):
            try:
                with open("%s/%s/comm" % (task_dir, tid)) as comm:
                    name = comm.read().strip()
                result[tid] = (name, cpu_ticks("%s/%s/stat" % (task_dir, tid)))
            except OSError:
                pass
        return result

    before_threads = threads()
    before = cpu_ticks("/proc/%d/stat" % pid)
    start = time.monotonic()
    time.sleep(seconds)
    after = cpu_ticks("/proc/%d/stat" % pid)
    elapsed = time.monotonic() - start
    after_threads = threads()
    print("%.2f" % (100.0 * (after - before) / hz / elapsed))
    for tid, (name, ticks) in sorted(after_threads.items()):
        used = ticks - before_threads.get(tid, (name, 0))[1]
        print("    thread %-16s %5.2f %%" % (name, 100.0 * used / hz / elapsed))


def main():
    commands = {"time": cmd_time, "trickle": cmd_trickle, "cpu": cmd_cpu}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.stderr.write(__doc__)
        return 2
    return commands[sys.argv[1]](sys.argv[2:]) or 0


if __name__ == "__main__":
    sys.exit(main())
