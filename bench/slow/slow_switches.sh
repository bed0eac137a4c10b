#!/bin/sh
# How often a slow download wakes the program, beside curl: context switches per second of all
# threads of each, while nginx sends a large body at a fixed rate over loopback. Needs Xvfb, nginx
# and curl; a build of the program as $1 (default build/Plumwick).
#
#   bench/slow/slow_switches.sh [PROGRAM] [RATE, default 200k] [SECONDS, default 20] [ROUNDS, default 3]
#
# With SLOW_THREADS=1 each thread's switches per second go to stderr as well.
set -eu
program=${1:-build/Plumwick}
rate=${2:-200k}
seconds=${3:-20}
rounds=${4:-3}
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
program=$(realpath "$program")
work=$(mktemp -d /tmp/plumwick-slow-XXXXXX)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/root/files" "$work/temp" "$work/home" "$work/logs"
head -c $((1024 * 1024 * 1024)) /dev/zero > "$work/root/files/body.bin"
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
user $(id -un) $(id -gn);
events { worker_connections 16; }
http {
  access_log off;
  client_body_temp_path $work/logs;
  proxy_temp_path $work/logs;
  fastcgi_temp_path $work/logs;
  uwsgi_temp_path $work/logs;
  scgi_temp_path $work/logs;
  default_type application/octet-stream;
  types { }
  server {
    listen 127.0.0.1:$port;
    root $work/root;
    limit_rate $rate;
  }
}
CONF
echo "Slow Body,http://127.0.0.1:$port/files/body.bin,1048576,body.bin,Slow Body Not Here" \
    > "$work/root/games_csv.asp"
nginx -p "$work/" -c "$work/nginx.conf" -e "$work/logs/error.log" &
pids="$pids $!"
# A free display of its own: Xvfb names it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids="$pids $!"
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"
sleep 1

# Voluntary and involuntary switches of every thread of a process, summed.
switches() {
    total=0
    for status in /proc/"$1"/task/*/status; do
        n=$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$status" 2>/dev/null || echo 0)
        total=$((total + n))
    done
    echo "$total"
}

# Each thread's name and switches so far.
threads() {
    for task in /proc/"$1"/task/*; do
        printf '%s %s\n' "$(tr ' ' _ < "$task/comm")" \
            "$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$task/status" 2>/dev/null)"
    done
}

# Switches per second of process $1 over $seconds seconds, after two to settle; with
# SLOW_THREADS set, each thread's share on stderr.
rate_of() {
    sleep 2
    before=$(switches "$1")
    [ -n "${SLOW_THREADS:-}" ] && threads "$1" > "$work/threads.before"
    sleep "$seconds"
    after=$(switches "$1")
    if [ -n "${SLOW_THREADS:-}" ]; then
        threads "$1" | paste -d' ' "$work/threads.before" - |
            awk -v s="$seconds" '{printf "  %-16s %.1f switches/s\n", $1, ($4 - $2) / s}' >&2
    fi
    echo "$before $after $seconds" | awk '{printf "%.1f", ($2 - $1) / $3}'
}

echo "rate $rate, $seconds s per sample, $rounds rounds; machine shared, load: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
    env -i PATH="$PATH" DISPLAY="$display" HOME="$work/home" TMPDIR="$work/temp" \
        XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=xcb \
        http_proxy="http://127.0.0.1:$port" no_proxy=127.0.0.1 \
        "$program" >"$work/logs/program.log" 2>&1 &
    app=$!
    mine=$(rate_of "$app")
    kill -TERM "$app"; wait "$app" 2>/dev/null || true
    curl -q -sS --noproxy '*' -o "$work/curl.bin" "http://127.0.0.1:$port/files/body.bin" &
    client=$!
    theirs=$(rate_of "$client")
    kill "$client"; wait "$client" 2>/dev/null || true
    rm -f "$work/curl.bin"
    echo "round $round  program $mine switches/s  curl $theirs switches/s  program ÷ curl $(echo "$mine $theirs" | awk '{printf "%.2f", $1 / $2}')"
done
