#!/usr/bin/env bash
# The main job: build the Release plug-in and render the demo drums through it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZUK_LTO=ON > /dev/null
cmake --build "$build" -j"$(nproc)" --target ZUK_VST3 ZUK_LV2 ZUK_Standalone zuk-render
mkdir -p "$root/out"
"$build/tools/zuk-render" --out-dir "$root/out" "$@"
echo "plug-in bundle: $build/ZUK_artefacts/Release/VST3/ZUK.vst3"
