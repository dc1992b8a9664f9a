#!/usr/bin/env bash
# Installs every Debian package the build, the tools and the tests need.
# Idempotent and quiet when everything is already there.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config ccache
    juce-modules-source          # JUCE 7.0.5 with its build dependencies
    libjack-jackd2-dev           # JACK headers for the standalone app (libjack is loaded at run time)
    lilv-utils lv2-dev           # lv2info and the LV2 headers and vocabularies, to check the LV2 bundle
    liblilv-dev                  # the lilv host the LV2 bundle's tests run it in
    jalv jackd2                  # an LV2 host and a JACK server (dummy driver) to try the LV2 by hand
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-14-dev     # sanitizer and fuzzer builds
    xvfb xauth x11-utils         # hosted editor and the standalone app in a real window
    imagemagick xdotool          # window-shots.sh: grabs from the X server and a real pointer click
    python3 python3-pil fonts-dejavu-core   # artwork script
    libsndfile1-dev libebur128-dev libsoxr-dev   # render tool: audio files, loudness
    hydrogen-data                # recorded drums (Hydrogen's GMRockKit) for the render tool's tests
    time                         # GNU time: the render tool's peak memory in its tests
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    # Either step failing stops here with apt's own message: a half-installed
    # machine would only fail later, in a build, for a less obvious reason.
    if ! $SUDO apt-get update -qq; then
        echo "setup: apt-get update failed; check the network and /etc/apt/sources.list" >&2
        exit 1
    fi
    if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null; then
        echo "setup: could not install: ${missing[*]}" >&2
        exit 1
    fi
fi
