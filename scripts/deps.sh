#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# "deps.sh bench" adds the tools the benchmarks compare with.
set -euo pipefail
pkgs=(g++ cmake ninja-build make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libsqlite3-dev libxml2-dev libxslt1-dev libsodium-dev)
# (strace and sqlite3: bench/release_counts_bench.cpp counts a release's calls.)
if [ "${1:-}" = bench ]; then pkgs+=(gawk miller strace sqlite3); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
