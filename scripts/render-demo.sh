#!/usr/bin/env bash
# The main job: build the Release plug-in and the render tool, then render the
# demo drums in their modes, off and through factory presets, with pictures
# and a report (out/report.md). Extra arguments are settings (id=value) put
# on top of every render.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="$root/build-release"
(cd "$root" && cmake --preset release > /dev/null)
cmake --build "$build" -j"$(nproc)" --target ZUK_VST3 ZUK_LV2 ZUK_Standalone zuk-render
render="$build/tools/zuk-render"

# Each demo drum, its mode and the factory presets it is heard through.
drums=(kick snare loop)
declare -A mode=([kick]=Kick [snare]=Snare [loop]=Drums)
declare -A analyse=([kick]=kick [snare]=snare [loop]=drums)
declare -A presets=(
    [kick]="Tight Kick|Deep Sub Kick"
    [snare]="Cracking Snare|Fat Snare"
    [loop]="Glued Bus|Punchy Bus"
)
slug() { tr '[:upper:] ' '[:lower:]-' <<< "$1"; }

out="$root/out"
log="$out/render.log"
# Only what this job writes is replaced; anything else in out/ stays.
rm -rf "$out/dry" "$out/wav" "$out/plots" "$out/reports" "$out/report.md" "$log"
mkdir -p "$out/dry" "$out/reports"
: > "$log"

# The dry demo drums, one folder per drum (the batch input).
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$render" --out-dir "$scratch" >> "$log"
for drum in "${drums[@]}"; do
    mkdir -p "$out/dry/$drum"
    mv "$scratch/$drum-dry.wav" "$out/dry/$drum/$drum.wav"
done

# Every drum off (the plug-in in its mode, every macro at 0) and through its presets.
settings_of() { echo "off"; tr '|' '\n' <<< "${presets[$1]}"; }
for drum in "${drums[@]}"; do
    while read -r setting; do
        name="$(slug "$setting")"
        args=("mode=${mode[$drum]}")
        [ "$setting" != off ] && args=(--preset "$setting")
        echo "== $drum: $setting" >> "$log"
        "$render" batch "$out/dry/$drum" "$out/wav/$name" "${args[@]}" "$@" --jobs 1 \
            --plots "$out/plots/$name" --report "$out/reports/$drum-$name.json" >> "$log" 2>&1
    done < <(settings_of "$drum")
done

# What the analysis hears in the dry and processed drums (CSV: see `analyse --csv`).
for drum in "${drums[@]}"; do
    files=("$out/dry/$drum/$drum.wav")
    while read -r setting; do files+=("$out/wav/$(slug "$setting")/$drum.wav"); done < <(settings_of "$drum")
    "$render" analyse "${files[@]}" --mode "${analyse[$drum]}" --csv > "$out/reports/$drum-analysis.csv"
done

# A figure from a CSV row: column n, "-" when empty.
field() { awk -F, -v n="$2" 'NR == 2 { print ($n == "" ? "-" : $n) }' "$1"; }
round() { [ "$1" = - ] && echo - || printf '%.1f' "$1"; }
# The analysis row of one file (kickNote and cents, snare body, hits).
finding() {
    local drum=$1 file=$2
    awk -F, -v f="$file" -v d="$drum" '$1 == f {
        if (d == "kick") print ($6 == "" ? "no pitch" : $6 " " ($7 > 0 ? "+" : "") sprintf("%.0f", $7) " cents (" sprintf("%.1f", $5) " Hz)");
        else if (d == "snare") print "body " sprintf("%.0f", $10) " Hz" ($11 == "" ? "" : ", ring " sprintf("%.0f", $11) " Hz");
        else print $4 " hits" }' "$out/reports/$drum-analysis.csv"
}

{
    echo "# ZUK! demo render"
    echo
    echo "The synthesised demo drums (48 kHz, 24-bit) through the plug-in in their"
    echo "mode: off (every macro at 0) and through factory presets. Loudness to"
    echo "ITU-R BS.1770-4 (libebur128), true peak at 192 kHz; the pictures overlay"
    echo "the dry and processed waveforms and spectra."
    echo
    echo "## Loudness"
    echo
    echo "| drum | setting | LUFS dry | LUFS out | dBTP dry | dBTP out | crest dry | crest out |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|"
    for drum in "${drums[@]}"; do
        while read -r setting; do
            csv="$out/reports/$drum-$(slug "$setting").csv"
            echo "| $drum | $setting | $(round "$(field "$csv" 8)") | $(round "$(field "$csv" 13)") |" \
                 "$(round "$(field "$csv" 11)") | $(round "$(field "$csv" 16)") |" \
                 "$(round "$(field "$csv" 12)") | $(round "$(field "$csv" 17)") |"
        done < <(settings_of "$drum")
    done
    echo
    echo "## What the analysis hears"
    echo
    echo "| drum | setting | finding |"
    echo "|---|---|---|"
    for drum in "${drums[@]}"; do
        echo "| $drum | dry | $(finding "$drum" "$out/dry/$drum/$drum.wav") |"
        while read -r setting; do
            echo "| $drum | $setting | $(finding "$drum" "$out/wav/$(slug "$setting")/$drum.wav") |"
        done < <(settings_of "$drum")
    done
    echo
    echo "## Pictures"
    for drum in "${drums[@]}"; do
        while read -r setting; do
            name="$(slug "$setting")"
            echo
            echo "### $drum, $setting"
            echo
            echo "![$drum, $setting](plots/$name/$drum.wav.png)"
        done < <(settings_of "$drum")
    done
} > "$out/report.md"

kick_setting="$(tr '|' '\n' <<< "${presets[kick]}" | head -1)"
kick_csv="$out/reports/kick-$(slug "$kick_setting").csv"
echo
echo "ZUK! demo: 3 drums, each off and through 2 factory presets, in $out/wav (pictures in $out/plots)"
echo "  kick:  $(finding kick "$out/dry/kick/kick.wav"); $kick_setting: $(round "$(field "$kick_csv" 8)") -> $(round "$(field "$kick_csv" 13)") LUFS, $(round "$(field "$kick_csv" 16)") dBTP"
echo "  snare: $(finding snare "$out/dry/snare/snare.wav")"
echo "  loop:  $(finding loop "$out/dry/loop/loop.wav")"
echo "report: $out/report.md"
echo "plug-ins: $build/ZUK_artefacts/Release/VST3/ZUK.vst3, $build/ZUK_artefacts/Release/LV2/ZUK.lv2; app: $build/ZUK_artefacts/Release/Standalone/ZUK"
