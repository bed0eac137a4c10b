#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: the program, its desktop
# entry and metadata named by the application id, every icon size, the manual page.
set -euo pipefail
build=$1
id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

entry=share/applications/$id.desktop
metainfo=share/metainfo/$id.metainfo.xml
man=share/man/man1/Plumwick.1.gz
doc=share/doc/plumwick
for file in bin/Plumwick "$entry" "$metainfo" "$man" share/icons/hicolor/scalable/apps/$id.svg \
    $doc/plumwick.html $doc/plumwick_de.html $doc/plumwick_fr.html $doc/copyright \
    $doc/changelog.gz share/plumwick/translations/plumwick_de.qm \
    share/plumwick/translations/plumwick_fr.qm; do
    [ -s "$prefix/$file" ] || fail "missing: $file"
done
[ -x "$prefix/bin/Plumwick" ] || fail "bin/Plumwick is not executable"

desktop-file-validate "$prefix/$entry"
value() { sed -n "s/^$1=//p" "$prefix/$entry"; }
[ "$(value Icon)" = "$id" ] || fail "Icon is $(value Icon), not $id"
[ "$(value Exec)" = Plumwick ] || fail "Exec is $(value Exec)"
[ "$(value TryExec)" = Plumwick ] || fail "TryExec is $(value TryExec)"
[ "$(value StartupWMClass)" = Plumwick ] || fail "StartupWMClass is $(value StartupWMClass)"
# Found by what users type into the desktop's search, in their language too.
grep -q '^Keywords=.*download' "$prefix/$entry" || fail "no Keywords: $(value Keywords)"
for language in de fr; do
    grep -q "^Keywords\[$language\]=" "$prefix/$entry" || fail "no Keywords[$language]"
done

# The metadata names the entry it launches, and passes the validator where there is one.
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/$metainfo" ||
    fail "the metadata does not launch $id.desktop"
grep -q '<release version="1.0"' "$prefix/$metainfo" || fail "no release 1.0 in the metadata"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --explain "$prefix/$metainfo"
else
    echo "appstreamcli is not installed: the metadata is not validated"
fi

# The icons are real PNG images of the sizes their folders say, and the scalable one is SVG.
for size in 16 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ -s "$icon" ] || fail "missing: ${size}x${size} icon"
    info=$(file "$icon")
    case "$info" in
        *"PNG image data, $size x $size"*) ;;
        *) fail "not a ${size}x${size} PNG: $info" ;;
    esac
done
case "$(file "$prefix/share/icons/hicolor/scalable/apps/$id.svg")" in
    *"SVG Scalable Vector Graphics image"*) ;;
    *) fail "the scalable icon is no SVG" ;;
esac

# The manual page reads without a warning and names the options.
page=$(gzip -dc "$prefix/$man")
warnings=$(printf '%s\n' "$page" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
text=$(printf '%s\n' "$page" | groff -man -Tascii -P-cbu 2>/dev/null)
for word in --help --version TMPDIR; do
    grep -q -- "$word" <<<"$text" || fail "the manual page does not mention $word"
done
echo "installed and valid"
