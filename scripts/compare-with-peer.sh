#!/bin/sh
# Sieves a table of jobs with velmar-batch and with the field's standard
# sieve (built from ../shared/peers as a black box), and compares the terms
# each leaves, term for term. Usage: compare-with-peer.sh BUILD_DIR [THREADS]
# Jobs (k no perfect powers and no multiples of b, so that no term has an
# algebraic factor the peer would remove): both sides; bases 2, 3 and 10; one k and 100 k; a window of 10^6 n;
# P to 10^10; and a range of primes above 2^40. Prints one line a job and
# exits 1 if any job differs. ONLY=TEXT runs the jobs whose names hold TEXT.
set -eu
build=${1:?usage: compare-with-peer.sh BUILD_DIR [THREADS]}
threads=${2:-4}
here=$(cd "$(dirname "$0")" && pwd)
ours="$build/batch/velmar-batch"
peerScript=${VELMAR_PEER_SCRIPT:-$here/../../shared/peers/build-srsieve2.sh}
peer=$("$peerScript" "${VELMAR_PEER_DIR:-/tmp/velmar-peer}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ABCD terms as "k b n c" lines, sorted: both programs write the same layout,
# a header "ABCD k*b^$a+c [n0]" per k and then one n difference a line.
terms() {
  awk '/^ABCD/ { s = $2; sub(/\$a/, "", s); split(s, f, /[*^]/); k = f[1]; b = f[2];
                 c = substr(f[3], 1); n = substr($3, 2) + 0; print k, b, n, c; next }
       /^[0-9]+$/ { n += $1; print k, b, n, c }' "$1" | sort
}

status=0
# name | base | side | k list (space separated) | n from | n to | p from | p to
while IFS='|' read -r name base side ks nFrom nTo pFrom pTo; do
  [ -n "$name" ] || continue
  case "$name" in *"${ONLY:-}"*) ;; *) continue ;; esac
  : > "$work/k.txt"; : > "$work/seq.txt"
  for k in $ks; do
    echo "$k" >> "$work/k.txt"
    echo "$k*$base^n$side" >> "$work/seq.txt"
  done
  # The peer starts above -p, includes -P and may go a little past it, naming
  # the prime it reached in its header: ours then sieves below that prime + 1.
  # With several k the peer's default path was seen to miss factors that its
  # generic path (-c) finds (10*3^10044+1 has 4093, kept among 100 k): -c there.
  peerFrom=$((pFrom - 1 < 3 ? 3 : pFrom - 1))
  generic=
  [ "$(wc -l < "$work/k.txt")" -gt 1 ] && generic=-c
  if [ "$pFrom" -gt 2 ]; then
    # The peer starts above 2 only from a terms file: both continue the terms
    # it leaves at 10^6, from pFrom.
    (cd "$work" && "$peer" -s seq.txt -n "$nFrom" -N "$nTo" -P 1000000 -o start.abcd -f D $generic > start.log 2>&1)
    peerInput="-i start.abcd"
    oursInput="-i $work/start.abcd"
  else
    peerInput="-s seq.txt -n $nFrom -N $nTo"
    oursInput="--k-file $work/k.txt --base $base --side $side --n-from $nFrom --n-to $nTo"
  fi
  start=$(date +%s)
  (cd "$work" && "$peer" $peerInput -p "$peerFrom" -P "$((pTo - 1))" \
    -o peer.abcd -f D -W "$threads" $generic > peer.log 2>&1)
  mid=$(date +%s)
  reached=$(sed -n '1s/.*Sieved to \([0-9]*\).*/\1/p' "$work/peer.abcd")
  if [ "$pFrom" -gt 2 ]; then
    # A range above the file's bound is a cluster task's: its factors, then
    # removed from the file.
    rm -f "$work/range.txt"
    "$ours" sieve $oursInput --p-from "$pFrom" --p-to "$((reached + 1))" --factors "$work/range.txt" \
      --threads "$threads" --quiet
    "$ours" sieve $oursInput --apply "$work/range.txt" -o "$work/ours.abcd" --quiet
  else
    "$ours" sieve $oursInput --p-to "$((reached + 1))" -o "$work/ours.abcd" --threads "$threads" --quiet
  fi
  end=$(date +%s)
  terms "$work/ours.abcd" > "$work/ours.txt"
  terms "$work/peer.abcd" > "$work/peer.txt"
  if cmp -s "$work/ours.txt" "$work/peer.txt"; then verdict=equal; else verdict=DIFFERENT; status=1; fi
  printf '%-34s %9s terms  ours %5ss  peer %5ss  %s\n' "$name" "$(wc -l < "$work/ours.txt")" \
    "$((end - mid))" "$((mid - start))" "$verdict"
  if [ "$verdict" = DIFFERENT ]; then
    diff "$work/ours.txt" "$work/peer.txt" | head -5
  fi
done <<JOBS
1k 2*3^n-1 n 1e4..6e4 P 1e9|3|-1|2|10000|60000|2|1000000000
1k 7*10^n+1 n 1e4..3e4 P 1e10|10|+1|7|10000|30000|2|10000000000
1k 3*2^n+1 n 100..1e6 P 1e8|2|+1|3|100|1000000|2|100000000
100k k*3^n+1 n 1e4..2e4 P 1e9|3|+1|2 10 14 20 22 26 28 34 38 40 44 46 50 52 56 58 62 68 70 74 76 80 82 86 88 92 94 98 104 106 110 112 116 118 122 124 130 134 136 140 142 146 148 152 154 158 160 164 166 170 172 176 178 182 184 188 190 194 200 202 206 208 212 214 218 220 224 226 230 232 236 238 242 244 248 250 254 260 262 266 268 272 274 278 280 284 286 290 292 296 298 302 304 308 310 314 316 320 322 326|10000|20000|2|1000000000
100k k*10^n-1 n 5e3..1e4 P 1e9|10|-1|101 103 105 107 109 111 113 115 117 119 123 127 129 131 133 135 137 139 141 143 145 147 149 151 153 155 157 159 161 163 165 167 171 173 175 177 179 181 183 185 187 189 191 193 195 197 199 201 203 205 207 209 211 213 215 217 219 221 223 227 229 231 233 235 237 239 241 245 247 249 251 253 255 257 259 261 263 265 267 269 271 273 275 277 279 281 283 285 287 291 293 295 297 299 301 303 305 307 309 311|5000|10000|2|1000000000
1k 5*2^n-1 P 2^40..2^40+1e9|2|-1|5|100000|200000|1099511627776|1100511627776
JOBS
exit $status
