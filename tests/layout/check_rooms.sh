#!/usr/bin/env bash
# Every room includes only the rooms below it, and only platform/ includes Qt, curl or POSIX
# headers. The build already refuses an include of a room above; this also holds each room to the
# exact list of rooms it may use, and keeps the system headers in their one room.
#   check_rooms.sh SOURCE_DIR
set -euo pipefail
cd "$1"

declare -A allowed=(
  [platform]="platform"
  [catalogue]="catalogue platform"
  [transfer]="transfer catalogue platform"
  [coordinator]="coordinator transfer catalogue platform"
  [res]="res platform"
  [ui]="ui coordinator catalogue res platform"
  [app]="app ui coordinator transfer catalogue res platform"
)
# Qt, curl and the POSIX headers the layer wraps.
system='^#include <(Q[A-Za-z]*|curl/.*|unistd\.h|fcntl\.h|dirent\.h|signal\.h|poll\.h|pthread\.h|sys/.*|arpa/.*|netinet/.*)>'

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
  if [ "$room" != platform ]; then
    while IFS= read -r hit; do
      [[ "$tools" == *" ${hit%%:*} "* ]] && continue
      echo "$hit: only platform/ includes Qt, curl or POSIX headers"
      status=1
    done < <(grep -HnE "$system" "$room"/*.h "$room"/*.cpp 2>/dev/null || true)
  fi
done
[ $status -eq 0 ] && echo "every room includes only what it may use"
exit $status
