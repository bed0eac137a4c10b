#!/usr/bin/env bash
# Builds the Debian package with CPack into a scratch folder, checks its fields and its file list,
# and runs the program's --version from an unpacked copy.
set -euo pipefail
build=$1
id=$2
host=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
shopt -s nullglob
packages=("$scratch"/out/plumwick_*.deb)
[ ${#packages[@]} -eq 1 ] || fail "expected one package, found: ${packages[*]:-none}"
package=${packages[0]}

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = plumwick ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.0 ] || fail "Version: $(field Version)"
# The dependencies come from the binary's libraries.
depends=$(field Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libc6 libstdc++6; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# The curl the program asks for by name: CURLOPT_PROTOCOLS_STR came with 7.85.
grep -q 'libcurl4 (>= 7.85.0)' <<<"$depends" || fail "Depends does not ask for curl 7.85: $depends"
[ "$(grep -o 'libcurl4' <<<"$depends" | wc -l)" -eq 1 ] || fail "Depends names libcurl4 twice: $depends"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
recommends=$(field Recommends)
for package_name in qt6-wayland xdg-utils; do
    grep -q "$package_name" <<<"$recommends" || fail "Recommends lacks $package_name: $recommends"
done

# Exactly the installed files, under /usr.
expected=$(sort <<EOF_LIST
./usr/bin/Plumwick
./usr/share/applications/$id.desktop
./usr/share/doc/plumwick/changelog.gz
./usr/share/doc/plumwick/copyright
./usr/share/doc/plumwick/plumwick.html
./usr/share/doc/plumwick/plumwick_de.html
./usr/share/doc/plumwick/plumwick_fr.html
./usr/share/icons/hicolor/128x128/apps/$id.png
./usr/share/icons/hicolor/16x16/apps/$id.png
./usr/share/icons/hicolor/256x256/apps/$id.png
./usr/share/icons/hicolor/32x32/apps/$id.png
./usr/share/icons/hicolor/48x48/apps/$id.png
./usr/share/icons/hicolor/64x64/apps/$id.png
./usr/share/icons/hicolor/scalable/apps/$id.svg
./usr/share/man/man1/Plumwick.1.gz
./usr/share/metainfo/$id.metainfo.xml
./usr/share/plumwick/translations/plumwick_de.qm
./usr/share/plumwick/translations/plumwick_fr.qm
EOF_LIST
)
files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$expected" ] || fail "the package holds:
$files
expected:
$expected"

# The packaged program runs from an unpacked copy, without a display.
dpkg-deb -x "$package" "$scratch/root"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/root/usr/bin/Plumwick" --version)
case $version in
"Plumwick 1.0
List server: $host
List key"*) ;;
*) fail "--version says: $version" ;;
esac
# Hardened as Debian's own programs are: relocations read-only and bound at start, the stack
# protector and the checked variants of the C library's string functions.
program=$scratch/root/usr/bin/Plumwick
readelf -lW "$program" | grep -q GNU_RELRO || fail "the program has no read-only relocations"
readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "the program binds lazily"
if [ -z "${PLUMWICK_UNHARDENED:-}" ]; then
    symbols=$(readelf --dyn-syms -W "$program")
    grep -q __stack_chk_fail <<<"$symbols" || fail "the program has no stack protector"
    [ "$(grep -Ec '__[a-z0-9_]+_chk@' <<<"$symbols")" -gt 1 ] ||
        fail "the program calls no checked (fortified) functions"
fi
# What a distribution would check, with every tag shown; errors and warnings fail, and only the
# informational and pedantic tags listed in docs/package/lintian-notes are left.
# A sanitizer build is no package a distribution would ship, so lintian judges only the others.
if [ -z "${PLUMWICK_UNHARDENED:-}" ] && command -v lintian >/dev/null; then
    lintian --allow-root -I --pedantic "$package" >"$scratch/lintian.log" 2>&1 || true
    cat "$scratch/lintian.log"
    ! grep -q '^[EW]:' "$scratch/lintian.log" || fail "lintian reports errors or warnings"
    notes=$(dirname "$0")/../../docs/package/lintian-notes
    while read -r line; do
        tag=$(awk '{print $3}' <<<"$line")
        grep -q "^$tag " "$notes" || fail "lintian tag not explained in lintian-notes: $line"
    done < <(grep -E '^[IPX]:' "$scratch/lintian.log")
else
    echo "lintian is not installed: the package was not checked by it"
fi
echo "package built and sound: $(basename "$package")"
