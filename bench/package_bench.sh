#!/usr/bin/env bash
# Package benchmark: 200 MiB of mixed files (generated text, random bytes, the host's shared
# libraries, many small files), side by side in one run, every command in turn, round after
# round (interleaved, so that a busy spell of the machine falls on all of them alike):
#   deflate    zlib against libdeflate on the 65,536-byte pieces (bench_deflate, one thread)
#   building   setupbuild --package-only          against  gzip -6 over the same bytes
#   restoring  bench_setup_restore                against  unzip (zip -6) and tar xzf (gzip -6)
#              and the inflate-only walk of the same archive (the restore's limit)
# and the restore's peak memory for a 50 MiB and a 200 MiB archive.
#
#   bench/package_bench.sh BUILD_DIR [WORK_DIR]
# BUILD_DIR holds bin/setupbuild, bin/bench_setup_restore and bin/bench_deflate. With
# PACKAGE_BENCH_BEFORE=OTHER_BUILD_DIR (a build of an earlier commit) its setupbuild and
# bench_setup_restore run in the same rounds, on the same package. PACKAGE_BENCH_MIB=20 for
# a short run, PACKAGE_BENCH_ROUNDS (5) rounds, PACKAGE_BENCH_REUSE=1 to keep the data of an
# earlier run in WORK_DIR, PACKAGE_BENCH_ONLY=restore for the restores alone. Needs zip, unzip.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
WORK=${2:-$(mktemp -d /tmp/package-bench.XXXXXX)}
MIB=${PACKAGE_BENCH_MIB:-200}
ROUNDS=${PACKAGE_BENCH_ROUNDS:-5}
BEFORE=${PACKAGE_BENCH_BEFORE:+$(cd "$PACKAGE_BENCH_BEFORE" && pwd)}
mkdir -p "$WORK"
cd "$WORK"

make_data() {  # make_data FOLDER MIB
  local dir=$1 total=$(( $2 * 1024 * 1024 ))
  rm -rf "$dir"; mkdir -p "$dir/text" "$dir/random" "$dir/lib" "$dir/small"
  # 40 %: text of generated words (compresses about 3:1)
  /usr/bin/python3 - "$dir/text" $(( total * 40 / 100 )) <<'PY'
import os, random, sys
folder, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11))) for _ in range(5000)]
chunk = bytearray()
while len(chunk) < 4 << 20:
    chunk += (" ".join(rng.choice(words) for _ in range(rng.randint(6, 14))) + "\n").encode()
done, n = 0, 0
while done < size:
    part = min(rng.randint(256 << 10, 3 << 20), size - done)
    start = rng.randint(0, len(chunk) - part) if part < len(chunk) else 0
    with open(os.path.join(folder, "doc%03d.txt" % n), "wb") as f:
        f.write(chunk[start:start + part])
    done += part; n += 1
PY
  # 25 %: random bytes (incompressible)
  local left=$(( total * 25 / 100 )) n=0
  while [ $left -gt 0 ]; do
    local part=$(( left < 4194304 ? left : 4194304 ))
    head -c $part /dev/urandom > "$dir/random/blob$n.bin"; left=$(( left - part )); n=$(( n + 1 ))
  done
  # 30 %: the host's shared libraries (machine code and tables)
  left=$(( total * 30 / 100 )); n=0
  for f in $(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +200k | sort); do
    [ $left -le 0 ] && break
    local size; size=$(stat -c %s "$f"); [ $size -gt $left ] && size=$left
    head -c $size "$f" > "$dir/lib/lib$n.so"; left=$(( left - size )); n=$(( n + 1 ))
  done
  # 5 %: many small files
  left=$(( total * 5 / 100 )); n=0
  while [ $left -gt 0 ]; do
    local size=$(( (n * 7919) % 20000 + 1000 )); [ $size -gt $left ] && size=$left
    head -c $size "$dir/text/doc000.txt" > "$dir/small/s$n.txt"; left=$(( left - size )); n=$(( n + 1 ))
  done
}

describe() {  # describe FOLDER > JSON
  local dir=$1 first=1
  echo '{"install": {"files": ['
  (cd "$dir" && find . -type f | sort) | while read -r f; do
    f=${f#./}
    [ $first -eq 1 ] || echo ','
    first=0
    printf '{"source": "%s/%s", "name": "%s", "date": "2024-01-01 00:00:00"}' "$dir" "$f" "${f//\//\\\\}"
  done
  echo ']}}'
}

if [ -n "${PACKAGE_BENCH_REUSE:-}" ] && [ -f data.pkg ] && [ -f data50.pkg ]; then
  echo "== data of an earlier run in $WORK"
else
  echo "== data: ${MIB} MiB and 50 MiB of mixed files in $WORK"
  make_data data "$MIB"
  make_data data50 50
  describe "$WORK/data" > data.json
  describe "$WORK/data50" > data50.json
  cat data/*/* > data.all
  (cd data && zip -q -6 -r ../data.zip .)
  tar czf data.tar.gz -C data .
  "$BUILD/bin/setupbuild" data.json -o data.pkg --package-only
  "$BUILD/bin/setupbuild" data50.json -o data50.pkg --package-only
fi
ls -l data.pkg data.zip data.tar.gz | awk '{print "   " $5 "\t" $9}'

if [ "${PACKAGE_BENCH_ONLY:-}" != restore ]; then
  echo "== zlib against libdeflate, level 6, pieces of 65,536 bytes, one thread"
  "$BUILD/bin/bench_deflate" --rounds 3 --ld-levels 6 data.all | sed 's/^/   /'
fi

# run NAME COMMAND... lines for the driver: one command a line, "NAME<TAB>COMMAND".
commands() {
  if [ "${PACKAGE_BENCH_ONLY:-}" != restore ]; then
    printf 'setupbuild\t%s\n' "$BUILD/bin/setupbuild data.json -o build.pkg --package-only"
    [ -n "$BEFORE" ] && printf 'setupbuild before\t%s\n' "$BEFORE/bin/setupbuild data.json -o build-before.pkg --package-only"
    printf 'gzip -6\t%s\n' "gzip -6 -c data.all > build.gz"
  fi
  printf 'restore\t%s\n' "$BUILD/bin/bench_setup_restore data.pkg out"
  [ -n "$BEFORE" ] && printf 'restore before\t%s\n' "$BEFORE/bin/bench_setup_restore data.pkg out"
  printf 'inflate only\t%s\n' "$BUILD/bin/bench_setup_restore data.pkg --inflate-only"
  printf 'unzip\t%s\n' "unzip -q -o data.zip -d out"
  printf 'tar xzf\t%s\n' "tar xzf data.tar.gz -C out"
}
echo "== $ROUNDS rounds of every command in turn (wall, user and system seconds)"
commands > commands.txt
/usr/bin/python3 - "$ROUNDS" <<'PY'
import os, shutil, statistics, subprocess, sys, time
rounds = int(sys.argv[1])
cmds = [line.rstrip("\n").split("\t", 1) for line in open("commands.txt")]
times = {name: [] for name, _ in cmds}
for r in range(rounds):
    for name, cmd in cmds:
        shutil.rmtree("out", ignore_errors=True)
        os.mkdir("out")
        start = time.monotonic()
        proc = subprocess.Popen(cmd, shell=True, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        if status != 0:
            sys.exit("failed: " + cmd)
        times[name].append((wall, usage.ru_utime, usage.ru_stime))
med = {n: tuple(statistics.median(t[i] for t in v) for i in range(3)) for n, v in times.items()}
for name, (w, u, s) in med.items():
    print("   %-18s median %7.3f s  (user %6.3f s, system %6.3f s)   all: %s"
          % (name, w, u, s, " ".join("%.2f" % t[0] for t in times[name])))
def ratio(a, b):
    per = [x[0] / y[0] for x, y in zip(times[a], times[b])]
    return "%.2f (rounds %s)" % (statistics.median(per), " ".join("%.2f" % p for p in per))
print("== ratios, round by round, median")
if "gzip -6" in times:
    print("   gzip -6 / setupbuild           :", ratio("gzip -6", "setupbuild"))
if "setupbuild before" in times:
    print("   setupbuild before / after      :", ratio("setupbuild before", "setupbuild"))
print("   unzip / restore                :", ratio("unzip", "restore"))
print("   tar xzf / restore              :", ratio("tar xzf", "restore"))
print("   restore / inflate only         :", ratio("restore", "inflate only"))
if "restore before" in times:
    print("   restore before / after         :", ratio("restore before", "restore"))
PY
[ -f build.gz ] && cmp <(gzip -dc build.gz) data.all

echo "== peak memory of the restore"
rm -rf out50 out; "$BUILD/bin/bench_setup_restore" data50.pkg out50 --rss | sed 's/^/   50 MiB: /'
"$BUILD/bin/bench_setup_restore" data.pkg out --rss | sed "s/^/   ${MIB} MiB: /"
diff -r data out > /dev/null && echo "   the restored files equal the originals"
