#include "batch/BatchHelp.h"

#include <algorithm>
#include <iterator>

namespace velmar {

namespace {

// The window's fields, read as the window reads them.
constexpr const char* WindowFields =
    "  -k, --from K       first k (default 301)\n"
    "  -K, --to K         last k (default 999)\n"
    "  --nmax N           prime bound and window 1..N (default 399); above 99999 N counts as\n"
    "                     99999, as in the window, and the run says so on standard error\n";

// The runs that write a text or data file, however long the range.
constexpr const char* FileOptions =
    "  -o FILE            write FILE instead of standard output\n"
    "  --resume           continue the -o FILE of a stopped run with the same arguments;\n"
    "                     a file of another run is refused (exit 2)\n"
    "  -t, -W, --threads N  worker threads (default: all cores)\n"
    "  --memory MB        what the process may hold, in MB (default 256, at least 64);\n"
    "                     more memory gives faster counts\n"
    "  --shard I/N        only the I-th of N equal slices of the k; the N outputs concatenated\n"
    "                     in order are the output of one run (where the file has a header,\n"
    "                     only shard 1 writes the header)\n"
    "  --quiet            no progress bar on a terminal\n";

// The form k*b^n+c, its scan and its k.
constexpr const char* FormOptions =
    "  -k, --from K       first k, 1 to 2^64 - 1 (default 301)\n"
    "  -K, --to K         last k, not below --from (default 999)\n"
    "  --k-step S         k = K, K + S, ... up to --to (default: every k that is no multiple of\n"
    "                     the base, which for base 2 is the odd k)\n"
    "  -b, --base B       b, 2 to 2^32 - 1 (default 2)\n"
    "  --side -1|+1       c (default -1)\n"
    "  -P, --primes-below P  scan the primes p < P not dividing b, P from 3 to 2^62\n"
    "                     (default --n-to, or 399)\n"
    "  -n, --n-from A     the window's first exponent (default 1)\n"
    "  -N, --n-to Z       its last, at most 2^31 - 1 and 10^8 exponents in all (default 399)\n"
    "                     (K, S, B, P, A and Z may be written 1e9, 2^32 or 10^15+1)\n";

constexpr CommandHelp Helps[] = {
    {"summary",
     "the summary text file: one line per odd k of the range",
     "[options]",
     "Writes, for every odd k from --from to --to, the remaining count of k*2^n-1 over n = 1..N\n"
      "with the primes 3 <= p < N, its percentage of N and a rating mark (CR LF line ends).\n",
     {WindowFields, FileOptions, nullptr},
     "summary --from 1 --to 1999999 --nmax 99999 -o summary.txt"},
    {"low-remain",
     "the lines, without mark, of the k whose percentage lies below --limit",
     "--limit L [options]",
     "The summary's lines, without the mark, of the k whose percentage lies below L.\n",
     {"  --limit L          the percentage limit (required)\n", WindowFields, FileOptions},
     "low-remain --limit 10 --nmax 9999 -o low.txt"},
    {"list",
     "the printed list, as a PDF file",
     "--pdf FILE [options]",
     "The printed list: a bold line per odd k and, with --congruences, every congruence\n"
     "n = r (mod ord_p 2) of that k with the primes merged into it.\n",
     {WindowFields,
      "  --pdf FILE         the PDF file to write, - for standard output (required)\n"
      "  --congruences      list the congruences of every k\n"
      "  --paper letter|a4  the paper (default letter)\n"
      "  --quiet            no progress bar on a terminal\n"},
     "list --pdf list.pdf --congruences --paper a4"},
    {"weight",
     "the remaining counts of k*b^n+c over an exponent window, as a data file",
     "[options]",
     "One row per k: k, remaining, window, percent and gallot, LF line ends, after a first\n"
     "line (json: a first object) naming the version, the form, the prime bound, the window\n"
     "and the walk of k.\n",
     {FormOptions,
      "  -f, --format tsv|csv|json  tsv (default) and csv with a header row, json one object a line\n"
      "  --nash             add the columns nash and nash_modified: the exponents of\n"
      "                     100000..109999 and of 0..9999 that no cycle x <= 256 removes\n"
      "  --covering         add the column covering: for a k with nothing left of a window at\n"
      "                     least as long as the period, a covering set {p1,p2,...}/L\n"
      "  --expected N1 N2   add the column expected: the primes expected for n in N1..N2, from\n"
      "                     the nash weight with --nash, from the remaining count without\n",
      FileOptions},
     "weight --base 3 --side +1 --from 1 --to 100000 -N 10000 -P 1e6 -o weight.tsv"},
    {"survivors",
     "the n of the window no scanned prime divides, for each k, as a primality tester reads them",
     "[options]",
     "For each k, the n of the window that no prime p < P (not dividing b) divides, LF line ends.\n",
     {FormOptions,
      "  -f, --format abcd|newpgen|abc  abcd (default), a block per k: ABCD k*b^$a-1 [n] and the\n"
      "                     steps to the next n; newpgen, the header L:M:1:b:258 (for +1\n"
      "                     L:P:1:b:257), L = P - 1, and k n lines; abc, the header\n"
      "                     ABC $a*b^$b-1 and k n lines\n",
      FileOptions},
     "survivors --from 3 --to 9 --n-to 40 --primes-below 30"},
    {"sieve",
     "the terms of a form, a k file or a survivors file sieved by a range of primes to 2^62",
     "[-i FILE | --k-file FILE] --p-to P [options]",
     "Removes every term k*b^n+c with a prime factor p, P0 <= p < P, except a term equal to its\n"
     "prime, and writes the terms left as a survivors file whose header names the bound sieved\n"
     "to; with --factors, one line p | k*b^n+c per term removed, each checked. With --apply,\n"
     "removes the factors of factors files from the terms of -i instead.\n",
     {FormOptions,
      "  -i, --input FILE   the terms of an abcd, abc or newpgen file, continued from the bound its\n"
      "                     header names, in its format unless --format is given\n"
      "  --k-file FILE      the k of a file, one a line, with the form and window options\n"
      "  -p, --p-from P0    the first prime bound (default: the bound of -i, or 2)\n"
      "  --p-to P           sieve the primes below P, at most 2^62 (required; -P and\n"
      "                     --primes-below too)\n"
      "  -f, --format abcd|newpgen|abc  the survivors file's format (default abcd)\n"
      "  --factors FILE     one line p | k*b^n+c per term removed; without -o only the factors\n"
      "                     are written, a range's task on a cluster\n"
      "  --checkpoint-minutes M  rewrite -o with the bound reached every M minutes (default 10)\n"
      "  --stop-rate S      stop once fewer than 10 factors came in the last 10*S seconds\n"
      "  --apply F...       remove the factors of the files F from the terms of -i, write -o;\n"
      "                     with --p-to P the header names P\n",
      "  -o FILE            the survivors file\n"
      "  --resume           continue the -o FILE of a stopped sieve from the bound it names\n"
      "  -t, -W, --threads N  worker threads (default: all cores)\n"
      "  --memory MB        what the process may hold, in MB (default 256, at least 64)\n"
      "  --quiet            no progress on a terminal\n"},
     "sieve --from 3 --to 3 --n-from 100000 --n-to 200000 --p-to 1e9 -o three.abcd --factors three.txt"},
    {"conjecture",
     "the k below the conjectured k of a Riesel or Sierpinski base, each with why it needs no search",
     "--base B --side -1|+1 [options]",
     "Finds the conjectured k (the least k > 1 with a covering set) and writes a row per k below\n"
     "it: k, status (remaining, prime, mob, trivial, algebraic or covered), the n of its first\n"
     "prime, the trivial or algebraic reason, and the Nash weight of a remaining k.\n",
     {"  -b, --base B       b, 2 to 2^32 - 1\n"
      "  --side -1|+1       Riesel (-1) or Sierpinski (+1)\n"
      "  --k K              the conjectured k (default: the least k > 1 with a covering set)\n"
      "  --cover-primes P   covering sets of the primes below P (default 1000)\n"
      "  --cover-period L   and of a period of at most L (default 144)\n"
      "  -k, --from K       the first k listed (default 2)\n"
      "  -K, --to K         the last k listed (default the conjectured k less one)\n"
      "  -n, --n-from A     the exponents searched for a prime from A (default 1)\n"
      "  -N, --n-to Z       to Z (default 2500)\n"
      "  --sieve-to P       the terms with a factor below P are removed before the tests\n"
      "                     (default 10^6)\n",
      "  -o FILE            write FILE instead of standard output\n"
      "  --resume           continue the -o FILE of a stopped run with the same arguments\n"
      "  -t, -W, --threads N  worker threads (default: all cores)\n"
      "  --quiet            no progress bar on a terminal\n",
      nullptr},
     "conjecture --base 12 --side +1 -o s12.tsv"},
    {"plot",
     "a picture of summary, low-remain or weight files, of the terms survivors files leave, or of the primes "
     "test found",
     "FILE... -o OUT.png|OUT.svg [options]",
     "Draws the remaining percent of each k against k, with a histogram of the percentages,\n"
     "as PNG or SVG by the extension of -o; with --survivors, the terms left of each k\n"
     "against n, from survivors files (abcd, newpgen or abc); with --results, the primes (and\n"
     "3-PRPs) test's result lines found up to n over all their k.\n",
     {"  -i FILE            an input file, as one given by itself\n"
      "  -o OUT             the picture, OUT.png or OUT.svg (required)\n"
      "  --survivors        the inputs are survivors files: one line per k (the first 20 k) of\n"
      "                     its terms left up to n\n"
      "  --results          the inputs are result lines of test: the primes found up to n\n"
      "  --expected FILE    with --results, also the primes expected up to n of the same k, from\n"
      "                     a weight file written with --expected N1 N2\n"
      "  --limit L          draw the low-remain limit L as a line\n"
      "  --column C         the column of weight files drawn against k: percent (default),\n"
      "                     gallot, nash or nash_modified; text files hold only percent\n"
      "  --quiet            accepted, as by the other commands\n"},
     "plot weight.tsv --limit 5 -o weight.png"},
    {"test",
     "a primality test of every term of a survivors file or of a window, one result line each",
     "-i FILE | --base B --side C --from K --to K --n-from A --n-to Z [options]",
     "Tests every term: k*2^n-1 with k < 2^n by the Lucas-Lehmer-Riesel test and k*2^n+1 with\n"
     "k < 2^n by Proth's theorem (proofs), every other term by a base-3 Fermat test (3-PRP).\n"
     "One line a term, in the order of the input: \"k*b^n+c is prime!\", \"... is 3-PRP!\" or\n"
     "\"... is not prime.  RES64: 0123456789ABCDEF\".\n",
     {"  -i, --input FILE   the terms of an abcd, abc or newpgen file, instead of a window\n"
      "  -k, --from K       first k of a window, 1 to 2^64 - 1\n"
      "  -K, --to K         last k, not below --from\n"
      "  --k-step S         k = K, K + S, ... up to --to\n"
      "  -b, --base B       b, 2 to 2^32 - 1 (default 2)\n"
      "  --side -1|+1       c (default -1)\n"
      "  -n, --n-from A     the window's first exponent (default 1)\n"
      "  -N, --n-to Z       its last\n",
      "  -o FILE            write the result lines to FILE instead of standard output\n"
      "  --primes FILE      also write the primes and probable primes found, one term a line\n"
      "  --stop-on-prime    a k ends at its first prime: its later terms are neither tested nor written\n"
      "  --checkpoint-minutes M  with -o, save the run's state to FILE.checkpoint every M minutes\n"
      "                     (default 10, fractions allowed) and on a stop\n"
      "  --resume           go on from FILE.checkpoint of a stopped run with the same arguments\n"
      "  -t, -W, --threads N  worker threads, one term each (default: all cores)\n"
      "  --quiet            no progress on a terminal\n",
      nullptr},
     "test -i survivors.abcd -o results.txt --primes primes.txt --stop-on-prime"},
};

}  // namespace

std::span<const CommandHelp> CommandHelps()
{
    return Helps;
}

const CommandHelp* FindCommandHelp(std::string_view name)
{
    const auto* found =
        std::find_if(std::begin(Helps), std::end(Helps), [name](const CommandHelp& h) { return name == h.Name; });
    return found == std::end(Helps) ? nullptr : found;
}

std::string BatchUsage()
{
    std::string text =
        "usage: velmar-batch COMMAND [options]\n"
        "       velmar-batch COMMAND --help, or velmar-batch help COMMAND: that command's options\n"
        "\n"
        "commands:\n";
    for (const CommandHelp& help : Helps) {
        const std::string name = help.Name;
        text += "  " + name + std::string(name.size() < 12 ? 13 - name.size() : 1, ' ') + help.Summary + "\n";
    }
    text +=
        "\n"
        "  --help             this text\n"
        "  --version          the program's name and version\n"
        "\n"
        "exit codes: 0 done, 1 run or I/O error, 2 bad arguments or a file --resume refuses,\n"
        "128 + the signal when stopped by SIGINT (130), SIGTERM (143) or SIGHUP (129);\n"
        "only 0 is a finished run\n";
    return text;
}

std::string CommandUsage(const CommandHelp& help)
{
    std::string text = std::string("usage: velmar-batch ") + help.Name + " " + help.Usage + "\n\n" +
                       help.Description + "\noptions:\n";
    for (const char* block : help.Options) {
        if (block != nullptr)
            text += block;
    }
    text += "  -h, --help         this text\n";
    text += std::string("\nexample:\n  velmar-batch ") + help.Example + "\n";
    return text;
}

}  // namespace velmar
