#!/usr/bin/env bash
# Package benchmark: 200 MiB of mixed files (generated text, random bytes, the host's shared
# libraries, many small files), side by side in one run:
#   building   setupbuild --package-only   against  gzip -6 over the same bytes
#   restoring  bench_setup_restore         against  unzip (zip -6) and tar xzf (gzip -6)
# and the restore's peak memory for a 50 MiB and a 200 MiB archive.
#
#   bench/package_bench.sh BUILD_DIR [WORK_DIR]
# BUILD_DIR holds bin/setupbuild and bin/bench_setup_restore. Needs zip, unzip, hyperfine.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
WORK=${2:-$(mktemp -d /tmp/package-bench.XXXXXX)}
MIB=${PACKAGE_BENCH_MIB:-200}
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
ls -l data.pkg data.zip data.tar.gz | awk '{print "   " $5 "\t" $9}'

echo "== building the package (both cores) against gzip -6"
hyperfine --warmup 1 --runs 5 --export-json build.json \
  -n setupbuild "$BUILD/bin/setupbuild data.json -o build.pkg --package-only" \
  -n 'gzip -6' "gzip -6 -c data.all > build.gz"

echo "== restoring against unzip and tar xzf"
hyperfine --warmup 1 --runs 5 --export-json restore.json \
  --prepare 'rm -rf out && mkdir out' \
  -n bench_setup_restore "$BUILD/bin/bench_setup_restore data.pkg out" \
  -n unzip 'unzip -q -o data.zip -d out' \
  -n 'tar xzf' 'tar xzf data.tar.gz -C out'

echo "== peak memory of the restore"
rm -rf out50 out; "$BUILD/bin/bench_setup_restore" data50.pkg out50 --rss | sed 's/^/   50 MiB: /'
"$BUILD/bin/bench_setup_restore" data.pkg out --rss | sed "s/^/   ${MIB} MiB: /"

/usr/bin/python3 - <<'PY'
import json
def means(name):
    return {r["command"]: r["mean"] for r in json.load(open(name))["results"]}
b, r = means("build.json"), means("restore.json")
print("== ratios (same run)")
print("   gzip -6 / setupbuild        : %.2f" % (b["gzip -6"] / b["setupbuild"]))
print("   unzip / bench_setup_restore : %.2f" % (r["unzip"] / r["bench_setup_restore"]))
print("   tar xzf / bench_setup_restore: %.2f" % (r["tar xzf"] / r["bench_setup_restore"]))
PY
