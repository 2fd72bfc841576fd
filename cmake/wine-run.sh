#!/bin/sh
# wine-run.sh WINE PREFIX PROGRAM [ARG...]: runs a cross-built Windows program
# under Wine without a desktop or debug chatter, in the Wine prefix PREFIX,
# which is made on first use (one maker at a time when tests start together).
wine=$1
prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko installer prompts: nothing here needs .NET or HTML.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    [ -f "$prefix/system.reg" ] || "$wine" wineboot.exe --init >/dev/null 2>&1
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
