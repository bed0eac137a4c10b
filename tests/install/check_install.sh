#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/Plumwick share/applications/plumwick.desktop \
            share/icons/hicolor/32x32/apps/plumwick.png share/icons/hicolor/16x16/apps/plumwick.png; do
    [ -s "$prefix/$file" ] || { echo "missing: $file"; exit 1; }
done
[ -x "$prefix/bin/Plumwick" ] || { echo "bin/Plumwick is not executable"; exit 1; }

desktop-file-validate "$prefix/share/applications/plumwick.desktop"

# The icons are real PNG images of the sizes their folders say.
for size in 32 16; do
    info=$(file "$prefix/share/icons/hicolor/${size}x${size}/apps/plumwick.png")
    case "$info" in
        *"PNG image data, $size x $size"*) ;;
        *) echo "not a ${size}x${size} PNG: $info"; exit 1 ;;
    esac
done
echo "installed and valid"
