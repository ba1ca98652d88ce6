#!/usr/bin/env bash
# Installs the public Ember+ package that the interoperability tests of the
# Ember+ remotes run against, into <build dir>/emberplus-peer (never into the
# sources). Usage: install.sh <build dir>. Does nothing when it is there.
# The package's own BER dependency names a repository outside the registry;
# the registry's "asn1" stands in for it, with asn1-relative-oid.js adding
# what the package needs of the fork.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="$1/emberplus-peer"
mkdir -p "$dest"
if [ -d "$dest/node_modules/emberplus-connection" ] && cmp -s "$here/package.json" "$dest/package.json"; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
(cd "$dest" && npm ci --no-audit --no-fund --loglevel=error)
