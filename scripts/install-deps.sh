#!/usr/bin/env bash
# Installs every Debian package that building and testing Skarvel needs.
# Idempotent: does nothing when everything is installed.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache mold pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-dev libboost-json1.81-dev libboost1.81-dev libssl-dev libpcre2-dev libfmt-dev libcurl4-openssl-dev
  libsqlite3-dev libpq-dev libmariadb-dev unixodbc-dev mdbtools-dev
  postgresql-15 mariadb-server odbc-postgresql
  locales
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsoundtouch-dev libebur128-dev
  sox lame flac vorbis-tools opus-tools twolame ffmpeg icecast2
  python3-pyftpdlib
  libhowardhinnant-date-dev
  libasound2-dev
  jackd2 pulseaudio libasound2-plugins portaudio19-dev libpulse-dev libjack-jackd2-dev
  pulseaudio-utils
  libtag1-dev
  liblilv-dev ladspa-sdk swh-lv2 swh-plugins
  python3-websockets chromium wrk
  curl libmp3lame-dev
  qt6-base-dev qt6-svg-dev gettext
  socat netcat-openbsd
  librtmidi-dev libhidapi-dev libsdl2-dev libx11-dev xvfb xdotool
)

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
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: could not generate de_DE.UTF-8"
fi
