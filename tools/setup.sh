#!/usr/bin/env bash
# Installs whatever this tree needs on a Debian 12 machine and does nothing
# more when everything is already there. Safe to run again at any time.
#
#   tools/setup.sh            packages, Mesa from backports and the SDL3 prefix
#
# Environment:
#   VREL_SDL3_PREFIX    where SDL3 is built into (default /opt/vrel-deps/sdl3)
#   VREL_APT_LOCK_WAIT  how long each apt step waits for another package manager
#                       run (automatic upgrades, a second terminal) to finish, in
#                       seconds (default 900)
#
# Sourced instead of run, it only defines its functions (the tests use that).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/deps.env
. "$here/deps.env"

# Messages go to the caller's standard error even while an apt step's own output is silenced.
exec 3>&2
log() { printf 'setup: %s\n' "$*" >&3; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

apt_lock_wait=${VREL_APT_LOCK_WAIT:-900}
apt_lock_left=0

# The lock files of dpkg and apt, where apt's configuration (APT_CONFIG included) puts them.
apt_lock_files() {
  local status lists archives
  eval "$(apt-config shell status Dir::State::status/f lists Dir::State::Lists/d archives Dir::Cache::Archives/d)"
  printf '%s\n' "$(dirname "$status")/lock-frontend" "$(dirname "$status")/lock" "${lists%/}/lock" "${archives%/}/lock"
}

# Prints "process PID (NAME) holds PATH" for the first lock file that another process
# holds, asking the kernel the way apt does (an fcntl F_GETLK on the x86-64 struct
# flock), and fails when none is held. perl-base is on every Debian machine.
package_manager_holder() {
  local -a locks
  mapfile -t locks < <(apt_lock_files)
  # shellcheck disable=SC2016 # the program is perl, not shell
  "${sudo_cmd[@]}" perl -MFcntl=F_GETLK,F_WRLCK,F_UNLCK,SEEK_SET -e '
    for my $path (@ARGV) {
      open(my $fh, "<", $path) or next;
      my $lock = pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 0, 0, 0);
      fcntl($fh, F_GETLK, $lock) or next;
      my ($type, undef, undef, undef, $pid) = unpack("s s x4 q q i x4", $lock);
      next if $type == F_UNLCK;
      my $name = "unknown";
      if ($pid > 0 && open(my $comm, "<", "/proc/$pid/comm")) { chomp($name = <$comm> // "unknown"); }
      print "process $pid ($name) holds $path\n";
      exit 0;
    }
    exit 1;' "${locks[@]}"
}

minutes_or_seconds() {
  if [ $(($1 % 60)) -eq 0 ]; then printf '%d minutes' $(($1 / 60)); else printf '%d seconds' "$1"; fi
}

# apt_step WHAT COMMAND...: runs one apt step once no other run of the package manager
# holds its locks, waiting at most VREL_APT_LOCK_WAIT seconds; says once that it waits
# and for whom, and stops the setup naming the holder when the bound runs out. COMMAND
# hands $apt_lock_left to apt's own lock timeout, which covers a run that starts between
# the check and apt's start; a step that still loses a lock that way waits again.
apt_step() {
  local what=$1 holder status said=0
  shift
  local deadline=$((SECONDS + apt_lock_wait))
  while :; do
    while holder=$(package_manager_holder); do
      if [ "$said" -eq 0 ]; then
        log "waiting for the package manager before $what: $holder (at most $(minutes_or_seconds "$apt_lock_wait"))"
        said=1
      fi
      if [ "$SECONDS" -ge "$deadline" ]; then
        log "the package manager is still busy after $(minutes_or_seconds "$apt_lock_wait"), so setup stops before $what: $holder; run setup again once it has finished"
        exit 1
      fi
      sleep 1
    done
    apt_lock_left=$((deadline > SECONDS ? deadline - SECONDS : 0))
    status=0
    "$@" || status=$?
    if [ "$status" -ne 0 ] && package_manager_holder >/dev/null; then
      continue
    fi
    return "$status"
  done
}

apt_get() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive ${APT_CONFIG:+APT_CONFIG="$APT_CONFIG"} \
    apt-get -o "DPkg::Lock::Timeout=$apt_lock_left" "$@"
}

apt_updated=0
apt_update() {
  if [ "$apt_updated" -eq 0 ]; then
    log "refreshing package lists"
    # A stale or unreachable third-party list must not stop the setup.
    apt_step "refreshing package lists" apt_get update -qq >/dev/null 2>&1 ||
      apt_step "refreshing package lists" apt_get update -q || true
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

# apt_install WHAT [apt-get install arguments]
apt_install() {
  local what=$1
  shift
  apt_step "$what" apt_get install -y -q --no-install-recommends "$@" >/dev/null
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

# The SDL3 source package, downloaded as the user into the work directory.
sdl_source() {
  (cd "$work" && apt-get -o "DPkg::Lock::Timeout=$apt_lock_left" source "$@" --download-only "libsdl3=$VREL_SDL3_DEBIAN_VERSION")
}

main() {
  # 1. Debian packages from the machine's own suite.
  mapfile -t need < <(missing_packages "${VREL_DEBIAN_PACKAGES[@]}")
  if [ "${#need[@]}" -gt 0 ]; then
    apt_update
    log "installing ${#need[@]} packages: ${need[*]}"
    apt_install "installing ${#need[@]} packages" "${need[@]}"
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
    apt_install "installing Mesa from bookworm-backports" -t bookworm-backports "${VREL_MESA_PACKAGES[@]}"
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
    apt_step "downloading the SDL3 source package" sdl_source -qq >/dev/null 2>&1 ||
      apt_step "downloading the SDL3 source package" sdl_source -q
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
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
