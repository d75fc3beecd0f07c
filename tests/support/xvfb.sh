#!/bin/sh
# Starts or stops the test suite's private X server.
#   xvfb.sh start STATE_DIR   picks a free display, writes its number to STATE_DIR/display
#   xvfb.sh stop STATE_DIR
set -u
cmd=$1
state=$2
case "$cmd" in
  start)
    mkdir -p "$state"
    if [ -s "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null; then
      kill "$(cat "$state/pid")" 2>/dev/null
      sleep 0.2
    fi
    rm -f "$state/display" "$state/pid"
    # -displayfd makes the server choose a free display and tell us which.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension GLX \
      3>"$state/display.tmp" >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/pid"
    i=0
    while [ ! -s "$state/display.tmp" ]; do
      i=$((i + 1))
      if [ $i -gt 100 ] || ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
        echo "xvfb: the X server did not start" >&2
        cat "$state/xvfb.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    tr -d '\n' <"$state/display.tmp" >"$state/display"
    rm -f "$state/display.tmp"
    echo "xvfb: display :$(cat "$state/display")"
    ;;
  stop)
    if [ -s "$state/pid" ]; then
      kill "$(cat "$state/pid")" 2>/dev/null
    fi
    rm -f "$state/display" "$state/pid"
    ;;
  *)
    echo "usage: xvfb.sh start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
