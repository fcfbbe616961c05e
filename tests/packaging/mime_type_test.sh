#!/usr/bin/env bash
# The desktop recognises Lockmere files by their name, and age files without that name by
# their first line; a file's own extension still wins over that first line.
set -euo pipefail
mime_xml=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/data/mime/packages" "$work/files"
cp "$mime_xml" "$work/data/mime/packages/"
XDG_DATA_HOME="$work/data" update-mime-database "$work/data/mime"

age_header=$'age-encryption.org/v1\n-> scrypt c2FsdHNhbHRzYWx0c2FsdA 18\n'
printf 'not even an age file' >"$work/files/Report.LMSECURE"
printf 'not even an age file' >"$work/files/report.lmsecure"
printf '%s' "$age_header" >"$work/files/no-extension"
printf '%s' "$age_header" >"$work/files/notes.txt"
printf 'age-encryption.org/v2\n' >"$work/files/other-version"

content_type() {
  XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="/usr/local/share:/usr/share" \
    gio info -a standard::content-type "$work/files/$1" |
    sed -n 's/^ *standard::content-type: //p'
}

failures=0
expect() {
  local actual
  actual=$(content_type "$1")
  if [[ $actual == "$2" ]]; then
    echo "ok: $1 is $actual"
  else
    echo "FAIL: $1 is $actual, expected $2"
    failures=$((failures + 1))
  fi
}
expect report.lmsecure application/x-lockmere
expect Report.LMSECURE application/x-lockmere
expect no-extension application/x-lockmere
expect notes.txt text/plain
expect other-version text/plain
((failures == 0))
