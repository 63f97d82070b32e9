#!/usr/bin/env bash
# Installs the Node.js packages the tests use (the independent WebSocket peer), pinned by the
# committed package-lock.json. Safe to run again: an install that matches the lock is kept.
set -euo pipefail
cd "$(dirname "$0")/.."

for dir in tests/spacetimedb-client/ws-peer tests/tools/assetgen/validator; do
  # npm writes node_modules/.package-lock.json after a complete install; a newer lock asks again.
  if [ -f "$dir/node_modules/.package-lock.json" ] && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
    continue
  fi
  (cd "$dir" && npm install --no-audit --no-fund)
done
