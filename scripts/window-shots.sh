#!/usr/bin/env bash
# Pictures of the plug-in's window as a host shows it: the built VST3 bundle
# loaded by zuk-window-shots (JUCE's VST3 hosting) on an X server of its own,
# the demo drums played through it in real time, each state grabbed from the
# server: window-listening.png, window-learned.png, window-presets.png (the
# preset menu opened by a pointer click; the whole screen, as the menu is a
# window of its own) and window-compare.png.
#
#   scripts/window-shots.sh [OUT_DIR]     (default out/shots)
#
# The picture of what was learned is in Kick mode over the demo kick (its
# key); LEARN=drums makes it Drums mode over the loop (its hits) instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/out/shots}")"
bash "$root/scripts/setup.sh"
build="$root/build-tests"
(cd "$root" && cmake --preset tests > /dev/null)
cmake --build "$build" -j"$(nproc)" --target ZUK_VST3 zuk-render zuk-window-shots > /dev/null
shots="$build/tools/zuk-window-shots_artefacts/Release/zuk-window-shots"

tmp="$(mktemp -d)"
xvfb=""
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2> /dev/null || true
        wait "$xvfb" 2> /dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# The demo drums, dry.
"$build/tools/zuk-render" --out-dir "$tmp/drums" > /dev/null

# A free display: Xvfb picks the number and writes it to descriptor 3. The
# screen is the window's size at scale 1, so the screen grab frames the
# window as the others do; -br: a black root behind anything else.
Xvfb -displayfd 3 -screen 0 960x726x24 -nolisten tcp -br 3> "$tmp/display" 2> "$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    grep -q . "$tmp/display" && break
    sleep 0.1
done
number="$(head -1 "$tmp/display")"
if [ -z "$number" ]; then
    echo "window-shots: Xvfb did not start:" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$number"

learn=(--kick "$tmp/drums/kick-dry.wav")
[ "${LEARN:-kick}" = drums ] && learn=()

mkdir -p "$out" "$tmp/home"
# A home of its own: the preset menu lists the factory presets only, and
# nothing lands in the user's.
coproc host { HOME="$tmp/home" "$shots" --loop "$tmp/drums/loop-dry.wav" "${learn[@]}" 2> "$tmp/host.log"; }
host_pid=$host_PID
# The program asks, this answers "ok" once the server has done it.
while read -r verb a b <&"${host[0]}"; do
    case "$verb" in
        shot)
            import -window "$b" "$out/window-$a.png"
            echo "window-shots: $out/window-$a.png"
            ;;
        click) xdotool mousemove --sync "$a" "$b" click 1 ;;
        key) xdotool key "$a" ;;
        done) break ;;
        *)
            echo "$verb $a $b"
            continue
            ;;
    esac
    echo ok >&"${host[1]}"
done
status=0
wait "$host_pid" || status=$?
if [ "$status" -ne 0 ]; then
    echo "window-shots: zuk-window-shots failed ($status):" >&2
    cat "$tmp/host.log" >&2
    exit 1
fi
