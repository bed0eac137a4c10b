#!/usr/bin/env bash
# Where the window thread's time goes while installers arrive: perf records the program through
# one loopback run of many_small_bench, and the main thread's stacks are folded into inclusive
# shares (a function's share counts every sample it is on the stack of), the heaviest first, or
# those of the symbols named. Needs perf (linux-perf) allowed to record this user's processes.
#
#   bench/many_small/profile_window_thread.sh [build folder, default build] [symbol ...]
#
# e.g. ... build CDownloaderDlg::OpenInstallPrompt QWidgetRepaintManager::paintAndFlush
set -euo pipefail

build=$(realpath "${1:-build}")
shift || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/wrap" <<EOF
#!/bin/sh
exec perf record -q -F 20000 --call-graph dwarf,16384 -o "$work/perf.data" "$build/Plumwick" "\$@"
EOF
chmod +x "$work/wrap"
"$build/bench/many_small/many_small_bench" 1 --case loopback --program "$work/wrap" >"$work/bench.txt"

perf script -i "$work/perf.data" -F tid,ip,sym 2>/dev/null | python3 -c '
import collections, sys

wanted = sys.argv[1:]
stacks, tids, current = [], collections.Counter(), None
for line in sys.stdin:
    if not line.strip():
        if current:
            stacks.append(current)
        current = None
    elif line[0] != "\t":  # a sample: its thread; its frames follow, each after a tab
        current = (int(line.split()[0]), set())
        tids[current[0]] += 1
    elif current is not None:
        frame = line.split(None, 1)
        current[1].add(frame[1].strip() if len(frame) > 1 else "?")
if current:
    stacks.append(current)
if not tids:
    sys.exit("no samples: is perf allowed to record (kernel.perf_event_paranoid)?")
main = min(tids)  # the process itself: its first thread is the window thread
samples = [frames for tid, frames in stacks if tid == main]
share = collections.Counter(symbol for frames in samples for symbol in frames)
print(f"window thread: {len(samples)} samples")
rows = [(share[w], w) for w in wanted] if wanted else [(n, s) for s, n in share.most_common(80)]
for count, symbol in rows:
    print(f"{100 * count / len(samples):5.1f}%  {symbol}")
' "$@"
