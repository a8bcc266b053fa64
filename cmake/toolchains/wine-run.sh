#!/bin/sh
# Runs a Windows program under Wine, quietly and without a display:
#   wine-run.sh <wine prefix directory> <program.exe> [arguments...]
# The prefix is created on first use; concurrent first uses wait for each other.
set -eu
prefix=$1
shift
WINEPREFIX=$prefix
WINEARCH=win32
WINEDEBUG=-all
# No Mono or Gecko installer prompts, no desktop.
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY
ready=$prefix/.initialised
if [ ! -f "$ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      wine wineboot --init >/dev/null 2>&1
      touch "$ready"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
