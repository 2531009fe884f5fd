#!/usr/bin/env bash
# Measures winsim under the system's load in an optimised build without sanitizers
# (build/bench): Setup's time per command for growing scripts, and for scripts of 1,000 and
# 10,000 lines with the debug log on and off, beside the x64 Setup.exe under Wine in the same
# run (when Wine is installed: build/win64, an Xvfb display, a fresh prefix); the registry's
# set, query and enumeration per value for growing keys, the RF control path in the host per
# control code, and `winsim create`. Prints the figures and their ratios.
# Usage: scripts/bench.sh [--quick] [setup|registry|host]...   (JOBS=N limits the compile jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}

# The Wine rows come with the setup part (named, or all parts).
setup_part=1
for a in "$@"; do
  if [[ $a == registry || $a == host ]]; then setup_part=0; fi
done
for a in "$@"; do
  if [[ $a == setup ]]; then setup_part=1; fi
done
wine_args=()
if [[ $setup_part == 1 ]] && command -v wine >/dev/null; then
  # Setup.exe makes a hidden main window: it needs a display.
  if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a "$0" "$@"
  fi
  if [[ ! -f build/win64/build.ninja ]]; then
    cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build build/win64 -j "$jobs" --target Setup >/dev/null
  setup_exe=$(find build/win64/setup -name Setup.exe | head -1)
  . scripts/wine-prefix.sh
  wine_fresh_prefix "$PWD/build/wineprefix-bench"
  wine_args=(--wine "$setup_exe")
elif [[ $setup_part == 1 ]]; then
  echo "(wine is not installed: Setup's figures on winsim only)"
fi

if [[ ! -f build/bench/build.ninja ]]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_SANITIZE=OFF >/dev/null
fi
cmake --build build/bench -j "$jobs" --target winsim_bench winsim-tool RVQXSVC >/dev/null
build/bench/tools/winsim_bench build/bench/winsim/tool/winsim build/bench/service/RVQXSVC "${wine_args[@]}" "$@"
