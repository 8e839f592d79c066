#!/usr/bin/env bash
# Installs every Debian package that building, running and testing qar need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
  qt6-translations-l10n
  libmp3lame-dev libsndfile1-dev libsoxr-dev libtag1-dev flac
  libgtest-dev libgmock-dev
  lame mpg123 ffmpeg sox libsox-fmt-all python3-mutagen
  libx11-dev
  xvfb xauth xdotool fonts-noto-cjk imagemagick
  dbus-daemon at-spi2-core
  parallel util-linux time bc rsync
  dosfstools fusefat fuse
  help2man man-db desktop-file-utils appstream dpkg-dev lintian
  systemd
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: all packages present"
fi
