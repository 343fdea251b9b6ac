#!/usr/bin/env bash
# Builds the OFS request fuzz target with clang and libFuzzer and runs it for
# a bounded time. Not part of the default build or test run.
#   fuzz/run.sh [SECONDS]      (default 60)
# The build goes to build-fuzz/ beside the sources; findings (crash-*, leak-*,
# timeout-*) land there too. The working corpus starts from fuzz/corpus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-60}"
out="$root/build-fuzz"
cxx="${CLANGXX:-clang++-14}"
mkdir -p "$out/corpus"
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/platform/host/include" -I"$root/platform/runtime/include" \
  "$here/ofs_request_fuzz.cpp" "$root/platform/host/src/ofs_request.cpp" \
  -o "$out/ofs_request_fuzz"
cp -n "$here"/corpus/ofs_request/* "$out/corpus/" 2>/dev/null || true
cd "$out"
exec ./ofs_request_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -print_final_stats=1 corpus
