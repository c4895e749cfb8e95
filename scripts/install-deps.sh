#!/usr/bin/env bash
# Installs every Debian 12 package that building, running, testing and
# benchmarking the project need; packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ccache pkg-config git
  qtbase5-dev libqt5opengl5-dev libqt5sql5-sqlite
  libpoco-dev libpng-dev zlib1g-dev libglew-dev libtinyxml-dev
  libogg-dev libtheora-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
  xvfb xauth libgl1-mesa-dri libgl1-mesa-dev libglu1-mesa-dev libx11-dev
  libxss-dev libxrandr-dev libxext-dev libxcomposite-dev locales-all
  python3 sqlite3 libsqlite3-dev curl nginx-light ffmpeg
  libsystemd-dev dbus-daemon python3-dbus python3-gi
  clang libclang-rt-14-dev
  fonts-dejavu-core
  libmeshoptimizer-dev etc1tool
  opencv-data python3-skimage
  valgrind
  astcenc
  fonts-roboto-unhinted xdotool imagemagick
  python3-numpy python3-pil
  libembree-dev
  clpeak
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
