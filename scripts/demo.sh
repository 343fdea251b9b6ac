#!/usr/bin/env bash
# Runs the toolkit's main path (nuv demo) from a build directory.
set -euo pipefail
build="${1:-build}"
exec "$build/bin/nuv" demo
