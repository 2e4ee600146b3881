#!/usr/bin/env bash
# Runs velmar-bench-sieve beside the field's standard sieve when the shared
# peer script is present (it builds the peer into a temporary folder), else alone.
# Usage: bench/SieveBench.sh BUILD_DIR [--quick]
set -eu
build=${1:?usage: SieveBench.sh BUILD_DIR [--quick]}
shift
bench="$build/bench/velmar-bench-sieve"
# The peer's sources sit beside the checkout, in shared/peers/.
peerScript=${VELMAR_PEER_SCRIPT:-$(cd "$(dirname "$0")/../.." && pwd)/shared/peers/build-srsieve2.sh}
if [ -x "$peerScript" ]; then
  peer=$("$peerScript" "${VELMAR_PEER_DIR:-/tmp/velmar-peer}")
  exec "$bench" --peer "$peer" "$@"
fi
echo "no peer script at $peerScript: our times only" >&2
exec "$bench" "$@"
