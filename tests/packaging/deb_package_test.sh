#!/usr/bin/env bash
# Builds the Debian package from the current build tree, checks what it declares and
# holds, unpacks it and runs the headless driver from the unpacked files.
set -euo pipefail
cpack=$1
config=$2
packaging_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$cpack" --config "$config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
debs=("$work"/out/*.deb)
((${#debs[@]} == 1)) || { echo "expected one package, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}

failures=0
check() {
  if "${@:2}"; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

[[ $(dpkg-deb --field "$deb" Package) == lockmere ]] || { echo "wrong package name"; exit 1; }
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# Computed from the binaries by dpkg-shlibdeps, with version floors.
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libarchive13 libssl3 libcurl4; do
  check "depends on $library" grep -Eq "(^|, )$library(\\s|,|$)" <<<"$depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
check "the program is on the PATH" test -x "$root/usr/bin/lockmere"
check "the headless driver is installed beside, not on the PATH" \
  test -x "$root/usr/lib/lockmere/lockmere-cmd" -a ! -e "$root/usr/bin/lockmere-cmd"
for shipped in \
  "usr/share/applications/app.lockmere.desktop.desktop:app.lockmere.desktop.desktop" \
  "usr/share/metainfo/app.lockmere.desktop.metainfo.xml:app.lockmere.desktop.metainfo.xml" \
  "usr/share/mime/packages/app.lockmere.desktop.xml:app.lockmere.desktop.mime.xml"; do
  check "${shipped%%:*} is the committed file" cmp -s "$root/${shipped%%:*}" "$packaging_dir/${shipped#*:}"
done
for size in 16 24 32 48 64 128 256 512; do
  for icon in apps/lockmere.png mimetypes/application-x-lockmere.png; do
    file="$root/usr/share/icons/hicolor/${size}x${size}/$icon"
    check "icon $size $icon" grep -q "PNG image data, $size x $size" <(file "$file")
  done
done
check "the installed desktop file is valid" \
  desktop-file-validate "$root/usr/share/applications/app.lockmere.desktop.desktop"
check "the installed metainfo is valid" \
  appstreamcli validate --no-net "$root/usr/share/metainfo/app.lockmere.desktop.metainfo.xml"

help=$("$root/usr/lib/lockmere/lockmere-cmd" --help)
check "the unpacked lockmere-cmd answers --help" grep -q encrypt_file <<<"$help"
((failures == 0))
