#!/usr/bin/env bash
# Installs every Debian package the project needs, and any more named as arguments (what only
# the benchmarks use, for bench/run-all.sh). Idempotent: when everything is already present it
# prints nothing and touches nothing.
#
# Usage: scripts/bootstrap.sh [PACKAGE...]
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # codecs and libraries
  libpng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev libgif-dev zlib1g-dev libdeflate-dev
  nlohmann-json3-dev libbrotli-dev libcli11-dev libcairo2-dev libglib2.0-dev
  # photos as people have them: Exif orientation and ICC colour profiles; HEIC/AVIF (libheif with
  # its HEVC and AV1 decoders) and JPEG XL; Exif/XMP written back when kept (exiv2); results drawn
  # for their previews (librsvg)
  libexif-dev liblcms2-dev libheif-dev libjxl-dev libexiv2-dev librsvg2-dev
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests, fuzzing and benchmarks
  # (xauth: run.sh suggests xvfb-run, which needs it; potrace, vips, rsvg-convert and matplotlib:
  # the comparisons in bench/; clang-14 with libclang-rt-14-dev: fuzz/run.sh's libFuzzer)
  libgtest-dev xvfb xauth xdotool imagemagick librsvg2-bin
  chromium potrace libvips-tools libcpp-httplib-dev clang-14
  libclang-rt-14-dev python3-matplotlib binutils-mingw-w64-x86-64
  # the rate-distortion comparison: k-means, curve fitting and its pictures
  python3-numpy python3-scipy python3-pil python3-skimage
  # real photographs for the window test of long work and for the benchmarks
  gnome-backgrounds
  # the reference decoders the new photo formats are compared with, and exiftool to read metadata
  libheif-examples libjxl-tools dav1d libavif-bin libimage-exiftool-perl
  # the house style and lint (scripts/check_style.sh)
  clang-format-14 clang-tidy-14
  # the window test: WebDriver for the web view, X tools to look at the window, a session bus
  # of its own for handing files to the running window
  webkit2gtk-driver x11-utils dbus-daemon dbus-bin
  # the Debian package and its checks
  dpkg-dev lintian desktop-file-utils appstream bash-completion
)

packages+=("$@")

missing=()
# Node.js and npm come with the machine; Debian's own npm package would conflict with them.
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi

for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
