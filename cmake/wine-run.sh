#!/bin/sh
# wine-run.sh WINE WINESERVER PREFIX PROGRAM [ARG...]: runs a cross-built
# Windows program under Wine without a desktop or debug chatter, in the Wine
# prefix PREFIX (made on first use).
#
# One Wine server per prefix is kept running while programs keep coming (it
# ends a minute after the last), started with its services detached from
# every output: a service that inherited a test's output pipe would keep
# ctest waiting for that pipe to close long after the test had ended, and a
# server started anew for every test costs seconds each.
wine=$1
wineserver=$2
prefix=$3
shift 3
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko installer prompts: nothing here needs .NET or HTML.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$prefix"
(
  flock 9
  # The lock (descriptor 9) stays with this script, not with the server.
  if "$wineserver" -p 60 </dev/null >/dev/null 2>&1 9>&-; then
    # A new server: boot the prefix (made the first time) and its services.
    "$wine" wineboot.exe --init </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"
exec "$wine" "$@"
