#!/bin/sh
# Runs the README's velmar-batch examples with two builds and compares every
# output byte for byte (the printed list by its text, through pdftotext).
# Usage: scripts/compare-outputs.sh BEFORE/velmar-batch AFTER/velmar-batch
# Exit 0 when every output matches, 1 otherwise.
set -u
before=$(realpath "$1")
after=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
case=0

# run ARGS...: one case, standard output and exit code of both builds compared.
run() {
    case=$((case + 1))
    for side in before after; do
        bin=$before
        [ "$side" = after ] && bin=$after
        mkdir -p "$work/$side/$case"
        (cd "$work/$side/$case" && "$bin" "$@" --quiet >stdout 2>stderr; echo $? >rc)
    done
    for f in $(cd "$work/before/$case" && ls); do
        case $f in
            *.pdf)
                pdftotext -layout "$work/before/$case/$f" "$work/before/$case/$f.txt"
                pdftotext -layout "$work/after/$case/$f" "$work/after/$case/$f.txt"
                f=$f.txt ;;
        esac
        if ! cmp -s "$work/before/$case/$f" "$work/after/$case/$f"; then
            echo "DIFFERS: $* ($f)"
            failed=1
        fi
    done
    echo "case $case: $*"
}

run summary
run summary --from 1 --to 1999999 --nmax 99999 -o summary.txt
run summary --from 1000001 --to 1040001 --nmax 99999 --threads 1 -o summary1.txt
run low-remain --limit 10 --nmax 9999 -o low.txt
run low-remain --from 1 --to 99999 --limit 5 --nmax 99999 -o low2.txt
run list --pdf list.pdf --congruences --paper a4
run list --pdf list2.pdf --from 301 --to 401 --nmax 999
run weight
run weight --side +1 --from 1 --to 9999 -o plus.tsv
run weight --base 3 --from 2 --to 5000 --format csv
run weight --from 18446744073709551001 --to 18446744073709551615 --format json
run weight --n-from 100001 --n-to 110000 --primes-below 1000000 --from 1 --to 9999 -o window.tsv
run weight --nash --from 1 --to 99
run weight --nash --covering --base 5 --side +1 --from 2 --to 2000 --k-step 2
run weight --covering --from 509201 --to 509205 --n-to 99999
run weight --covering --side +1 --from 78557 --to 78557 --n-to 99999
run weight --covering --nash --base 3 --from 2 --to 3000 --k-step 2 --n-to 5000 --format json
run weight --from 1000000000000001 --to 1000000000002001 --n-to 99999 --side +1 --threads 1 -o big.tsv
run weight --base 3 --from 1000000000000000 --to 1000000000002000 --k-step 2 --n-to 99999 --threads 1 -o big3.tsv
run survivors --from 3 --to 9 --n-to 40 --primes-below 30
run survivors --side +1 --from 1 --to 9999 --n-from 1000 --n-to 5000 --primes-below 1000000 --format newpgen -o plus.npg
run survivors --base 3 --from 2 --to 500 --k-step 2 --format abc -o base3.abc
run survivors --from 1 --to 2001 --n-to 9999 --primes-below 9999 --format abcd -o two.abcd
exit $failed
