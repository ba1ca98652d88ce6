#!/bin/sh
# The configuration program on a fresh root folder, offscreen: it shows every
# page of its tree in turn and writes one line per page. Every page must come
# up, and each page named after the root folder must be among them.
program=$1
root=$2
shift 2
rm -rf "$root"
mkdir -p "$root"
QT_QPA_PLATFORM=offscreen "$program" -mode config -rootfolder "$root" -checkpages "$root/pages.txt"
status=$?
cat "$root/pages.txt" || status=1
for page in "$@"; do
  if ! grep -qxF "$page: ok" "$root/pages.txt"; then
    echo "not shown: $page"
    status=1
  fi
done
exit $status
