#!/usr/bin/env bash
# Installs whatever this tree needs on a Debian 12 machine and does nothing
# more when everything is already there. Safe to run again at any time.
#
#   tools/setup.sh            packages, Mesa from backports and the SDL3 prefix
#
# Environment:
#   VREL_SDL3_PREFIX   where SDL3 is built into (default /opt/vrel-deps/sdl3)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/deps.env
. "$here/deps.env"

log() { printf 'setup: %s\n' "$*" >&2; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

apt_updated=0
apt_update() {
  if [ "$apt_updated" -eq 0 ]; then
    log "refreshing package lists"
    # A stale or unreachable third-party list must not stop the setup.
    "${sudo_cmd[@]}" apt-get update -qq >/dev/null 2>&1 || "${sudo_cmd[@]}" apt-get update -q || true
    apt_updated=1
  fi
}

missing_packages() {
  local pkg status
  for pkg in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = installed ] || printf '%s\n' "$pkg"
  done
}

apt_install() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "$@" >/dev/null
}

# The mirror of the machine's own Debian sources, reused for backports and trixie sources.
debian_mirror() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ && /debian\/?$/ && !/security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $3 ~ /^bookworm$/ {print $2; exit}' /etc/apt/sources.list)
  fi
  printf '%s\n' "${uri:-http://deb.debian.org/debian}"
}

ensure_source() {
  local file=$1 types=$2 suite=$3 mirror
  mirror=$(debian_mirror)
  local want
  want=$(printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$types" "$mirror" "$suite")
  if [ ! -f "$file" ] || [ "$(cat "$file")" != "$want" ]; then
    log "adding apt source $suite ($types)"
    printf '%s\n' "$want" | "${sudo_cmd[@]}" tee "$file" >/dev/null
    apt_updated=0
  fi
}

# 1. Debian packages from the machine's own suite.
mapfile -t need < <(missing_packages "${VREL_DEBIAN_PACKAGES[@]}")
if [ "${#need[@]}" -gt 0 ]; then
  apt_update
  log "installing ${#need[@]} packages: ${need[*]}"
  apt_install "${need[@]}"
fi

# 2. Mesa 25 from bookworm-backports: lavapipe with ray queries, llvmpipe for OpenGL.
ensure_source /etc/apt/sources.list.d/vrel-bookworm-backports.sources deb bookworm-backports
mesa_version=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
mesa_ok=1
case "$mesa_version" in
  25.*|2[6-9].*) ;;
  *) mesa_ok=0 ;;
esac
if [ "$mesa_ok" -eq 1 ]; then
  for pkg in "${VREL_MESA_PACKAGES[@]}"; do
    v=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$pkg" 2>/dev/null || true)
    [ "$v" = "installed $mesa_version" ] || mesa_ok=0
  done
fi
if [ "$mesa_ok" -eq 0 ]; then
  apt_update
  log "installing Mesa from bookworm-backports"
  apt_install -t bookworm-backports "${VREL_MESA_PACKAGES[@]}"
fi

# 3. SDL3 from Debian's trixie source package into a prefix of our own.
sdl_prefix=${VREL_SDL3_PREFIX:-/opt/vrel-deps/sdl3}
sdl_stamp="$sdl_prefix/.vrel-sdl3-version"
if [ ! -f "$sdl_stamp" ] || [ "$(cat "$sdl_stamp")" != "$VREL_SDL3_VERSION" ] \
  || [ ! -f "$sdl_prefix/lib/cmake/SDL3/SDL3Config.cmake" ]; then
  ensure_source /etc/apt/sources.list.d/vrel-trixie-src.sources deb-src trixie
  apt_update
  work=$(mktemp -d /tmp/vrel-sdl3.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  log "building SDL $VREL_SDL3_VERSION into $sdl_prefix"
  (cd "$work" && apt-get source -qq --download-only "libsdl3=$VREL_SDL3_DEBIAN_VERSION" >/dev/null 2>&1) \
    || (cd "$work" && apt-get source -q --download-only "libsdl3=$VREL_SDL3_DEBIAN_VERSION")
  orig="$work/libsdl3_${VREL_SDL3_VERSION}+ds.orig.tar.gz"
  [ -f "$orig" ] || orig=$(ls "$work"/libsdl3_"$VREL_SDL3_VERSION"*.orig.tar.* 2>/dev/null | head -n 1)
  if [ -z "$orig" ] || [ ! -f "$orig" ]; then
    log "the SDL3 source package did not provide an orig tarball"
    exit 1
  fi
  echo "$VREL_SDL3_SHA256  $orig" | sha256sum -c --quiet - || {
    log "checksum mismatch for $orig"
    exit 1
  }
  mkdir -p "$work/src"
  tar -xf "$orig" -C "$work/src" --strip-components=1
  cmake -S "$work/src" -B "$work/build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$sdl_prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_LIBDECOR=ON -DSDL_KMSDRM=OFF \
    -DSDL_PULSEAUDIO=ON -DSDL_ALSA=ON -DSDL_PIPEWIRE=ON -DSDL_JACK=OFF -DSDL_SNDIO=OFF \
    -DSDL_VULKAN=ON -DSDL_OPENGL=ON -DSDL_OPENGLES=ON \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log" >&2; exit 1; }
  rm -rf "$sdl_prefix"
  cmake --install "$work/build" >/dev/null
  printf '%s\n' "$VREL_SDL3_VERSION" >"$sdl_stamp"
  log "SDL $VREL_SDL3_VERSION is in $sdl_prefix"
fi
