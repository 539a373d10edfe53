#!/usr/bin/env bash
# Times the window's rename as a user gets it: on a real X display (Xvfb) through Qt's xcb
# platform, with the accessibility bus running and Qt's bridge to it on, as desktops run the
# program, beside the bare rename loops. Prints bench_rename's figures for the loops and the
# window, best of several rounds.
#
#   bash bench/bench_rename_xcb.sh [build folder] [count...]     (default: build-bench, 10000 100000)
#
# Needs Debian's xvfb, xauth, dbus and at-spi2-core (installed by hand, only for this bench:
# apt-get install xvfb xauth dbus at-spi2-core). AMBREL_NO_ACCESSIBILITY=1 leaves the bus and the
# bridge out, to see what they cost.
set -euo pipefail

build=${1:-build-bench}
shift || true
[[ -x $build/bench/bench_rename ]] || { echo "no $build/bench/bench_rename: build the target bench_rename first"; exit 1; }
for tool in xvfb-run dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install xvfb xauth dbus at-spi2-core"; exit 1; }
done
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [[ -x $candidate ]] && launcher=$candidate
done
[[ -n $launcher || -n ${AMBREL_NO_ACCESSIBILITY:-} ]] || { echo "at-spi-bus-launcher is missing: apt-get install at-spi2-core"; exit 1; }

export AMBREL_BENCH=$build/bench/bench_rename AMBREL_LAUNCHER=$launcher
# A private session bus, so the accessibility bus and its registry are this run's own.
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash -c '
    set -euo pipefail
    if [[ -z ${AMBREL_NO_ACCESSIBILITY:-} ]]; then
        "$AMBREL_LAUNCHER" --launch-immediately &
        launcher_pid=$!
        trap "kill $launcher_pid 2>/dev/null || true" EXIT
        # The bridge asks the session bus for the accessibility bus once, at start.
        for _ in $(seq 50); do
            dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
                >/dev/null 2>&1 && break
            sleep 0.1
        done
        export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    fi
    export QT_QPA_PLATFORM=xcb
    "$AMBREL_BENCH" --window "$@"
' bench_rename_xcb "$@"
