#!/usr/bin/env bash
# Every room includes only the rooms below it; only system/ and windowing/ include Qt, and only
# system/ includes curl, OpenSSL or POSIX headers. The build already refuses an include of a room
# above; this also holds each room to the exact list of rooms it may use, and keeps the system
# headers in their rooms.
#   check_rooms.sh SOURCE_DIR
set -euo pipefail
cd "$1"

declare -A allowed=(
  [system]="system"
  [windowing]="windowing system"
  [catalogue]="catalogue system"
  [transfer]="transfer catalogue system"
  [coordinator]="coordinator transfer catalogue system"
  [res]="res windowing system"
  [ui]="ui coordinator catalogue res windowing system"
  [app]="app ui coordinator transfer catalogue res windowing system"
)
qt='^#include <Q[A-Za-z]*>'
# curl, OpenSSL and the POSIX headers the system room wraps.
posix='^#include <(curl/.*|openssl/.*|unistd\.h|fcntl\.h|dirent\.h|signal\.h|poll\.h|pthread\.h|sys/.*|arpa/.*|netinet/.*)>'

# Build tools that live beside the room they serve and are not part of the program.
tools=" res/icon_export.cpp "

status=0
for room in "${!allowed[@]}"; do
  while IFS= read -r hit; do
    file=${hit%%:*}
    used=$(sed -E 's|.*#include "([^/"]+)/.*|\1|' <<<"$hit")
    if [[ " ${allowed[$room]} " != *" $used "* ]]; then
      echo "$file: $room/ may not include $used/ (${hit#*:})"
      status=1
    fi
  done < <(grep -HE '^#include "[^/"]+/' "$room"/*.h "$room"/*.cpp 2>/dev/null || true)
  case $room in
    system) patterns=() ;;
    windowing) patterns=("$posix") ;;
    *) patterns=("$qt" "$posix") ;;
  esac
  for pattern in "${patterns[@]}"; do
    while IFS= read -r hit; do
      [[ "$tools" == *" ${hit%%:*} "* ]] && continue
      echo "$hit: only system/ includes curl, OpenSSL or POSIX headers, and only it and windowing/ Qt"
      status=1
    done < <(grep -HnE "$pattern" "$room"/*.h "$room"/*.cpp 2>/dev/null || true)
  done
done
[ $status -eq 0 ] && echo "every room includes only what it may use"
exit $status
