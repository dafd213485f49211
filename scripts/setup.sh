#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: it
# runs apt-get only when a package is missing, and updates the lists once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev nodejs unicode-data libjson-c-dev
  liblua5.4-dev lua5.4
  clang-14 libclang-rt-14-dev
  # The test programs link with lld (much faster than the default linker).
  lld
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libpng-dev libjpeg-dev libgif-dev libbz2-dev bzip2 libjpeg-turbo-progs python3
  # The game's art and sound are drawn and synthesised from its manifest.
  python3-pil python3-numpy
  glslang-tools
  libfreetype-dev
  # zip_unzip's archives; the date tests' time zones.
  libzip-dev tzdata
  # The video player's decoding (FFmpeg) and its sound track's resampling;
  # the ffmpeg and ffprobe commands make and measure the test and benchmark
  # clips.
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev
  ffmpeg
  # The game's font files dat1 (DejaVu Sans) and dat2 (WenQuanYi Micro Hei,
  # Chinese), copied beside the data file (game/manifest/fonts.json).
  fonts-dejavu-core fonts-wqy-microhei
  # Ogg/Vorbis sounds (Tremor); oggenc and soxi make and measure test sounds.
  libvorbisidec-dev libogg-dev vorbis-tools sox
  # The physics library.
  libbox2d-dev
  # HTTP requests (libcurl) and wss (OpenSSL); the network tests' local peers
  # (a Python WebSocket server, curl as an upgrade client, openssl for the
  # test certificates).
  libcurl4-openssl-dev libssl-dev python3-websockets curl openssl
  # The kept input recording and its frame digests (tests/replay) are xz files.
  xz-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
