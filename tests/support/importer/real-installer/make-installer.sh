#!/bin/sh
# Rebuilds test-setup.exe from installer.iss and source/ with the Inno Setup
# 6.0.5 compiler (the npm package "innosetup@6.0.5") under Wine (Debian's
# wine and wine32:i386). Not part of the build: the result is committed.
#   make-installer.sh DIRECTORY_HOLDING_ISCC.exe
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cd "$here"
WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= wine "$1/ISCC.exe" installer.iss
