#!/usr/bin/env bash
# Installs the Debian packages that Skarvel needs. Idempotent: does nothing
# when everything is installed.
#   scripts/install-deps.sh program   what building and running the programs needs
#   scripts/install-deps.sh gui       the same and what the windows (skarvel-gui) add
#   scripts/install-deps.sh [all]     everything: the tests, their servers and the benchmarks too
set -euo pipefail
WHAT="${1:-all}"

# Building the programs and what they call at run time (the encoders).
PROGRAM_PACKAGES=(
  g++ cmake ninja-build ccache mold pkg-config
  libxml2-dev libboost-json1.81-dev libboost1.81-dev libssl-dev libpcre2-dev libfmt-dev libcurl4-openssl-dev
  libsqlite3-dev libpq-dev libmariadb-dev unixodbc-dev mdbtools-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsoundtouch-dev libebur128-dev
  libhowardhinnant-date-dev
  libasound2-dev portaudio19-dev libpulse-dev libjack-jackd2-dev
  libtag1-dev liblilv-dev ladspa-sdk libmp3lame-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev
  librtmidi-dev libhidapi-dev libsdl2-dev libx11-dev
  lame flac vorbis-tools opus-tools twolame
  curl
)
# The windows; libsuil, Gtk 3 and 2 and Qt 5 for the bridge programs that show Gtk and Qt 5 LV2 plug-in UIs.
GUI_PACKAGES=(qt6-base-dev qt6-svg-dev gettext libsuil-dev libgtk-3-dev libgtk2.0-dev qtbase5-dev)
# The tests, the servers they start, the benchmarks.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql-15 mariadb-server odbc-postgresql
  locales
  sox ffmpeg icecast2
  python3-pyftpdlib
  jackd2 pulseaudio libasound2-plugins pulseaudio-utils
  swh-lv2 swh-plugins
  dragonfly-reverb-lv2
  python3-websockets chromium wrk
  socat netcat-openbsd
  liquidsoap  # the peer of the streaming cost comparison (bench/stream_vs_liquidsoap.sh)
  xvfb xdotool
)

case "$WHAT" in
  program) PACKAGES=("${PROGRAM_PACKAGES[@]}") ;;
  gui) PACKAGES=("${PROGRAM_PACKAGES[@]}" "${GUI_PACKAGES[@]}") ;;
  all) PACKAGES=("${PROGRAM_PACKAGES[@]}" "${GUI_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 [program|gui|all]" >&2
    exit 2
    ;;
esac

# Node.js and npm run the Ember+ interoperability peer; a machine that has
# them from elsewhere keeps its own.
if [ "$WHAT" = all ] && ! { command -v node >/dev/null && command -v npm >/dev/null; }; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A locale with a decimal comma, for the tests that prove number texts ignore it.
if [ "$WHAT" = all ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: could not generate de_DE.UTF-8"
fi
