#!/usr/bin/env bash
# Installs everything the build, the tests and the example game need on Debian 12,
# and fetches Debian's puredata source (libpd is compiled from its src/ folder).
# Quick and quiet when everything is already there.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
pd_dir="$here/third_party/puredata"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake pkg-config dpkg-dev patch
  libluajit-5.1-dev luajit
  libsdl2-dev libx11-dev
  libbox2d-dev
  liboscpack-dev
  libpoco-dev
  libphysfs-dev
  libcurl4-openssl-dev lua-curl lua-curl-dev
  libfreeimage-dev
  libfreetype-dev
  libtinyxml-dev
  zlib1g-dev
  libglu1-mesa-dev libgl1-mesa-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libsqlite3-dev libssl-dev
  libpq-dev postgresql openssl
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xclip  # the X11 clipboard test: a virtual display and a clipboard owner
  libsndfile1-dev
  fonts-dejavu-core
  clang libclang-rt-14-dev
  libwpewebkit-1.1-dev libwpebackend-fdo-1.0-dev
  xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

updated=0
apt_update() {
  if [ "$updated" = 0 ]; then
    $SUDO apt-get update -qq
    updated=1
  fi
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# libpd: Debian's puredata source package, unpacked once into third_party/.
if [ ! -f "$pd_dir/src/m_pd.h" ]; then
  # apt-get source needs a deb-src entry for the archive this machine already uses.
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "adding deb-src entries for the configured Debian archive"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      $SUDO sed -i -E 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    fi
    if [ -f /etc/apt/sources.list ]; then
      grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee -a /etc/apt/sources.list >/dev/null || true
    fi
    updated=0
  fi
  apt_update
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source -qq --download-only puredata >/dev/null 2>&1 && dpkg-source -x --no-check ./*.dsc pd >/dev/null)
  mkdir -p "$here/third_party"
  rm -rf "$pd_dir"
  mv "$tmp/pd" "$pd_dir"
  rm -rf "$tmp"
  echo "puredata source unpacked in third_party/puredata"
fi
