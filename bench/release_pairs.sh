#!/usr/bin/env bash
# A data release and ACTION DL.RESTORE timed through the `nuv` of two builds,
# pair by pair on fresh roots, and the counts of their system calls.
#
#   bench/release_pairs.sh pairs NEW_BIN OLD_BIN [PAIRS] [RECORDS...]
#       For each number of records: each build saves a package of one unit
#       listing that many HOST.TEST records in a root of its own; then, PAIRS
#       times, each build in turn (the side that goes first alternating)
#       releases the package into a fresh root (ACTION RELEASE, one
#       verification: the unit refreshed, restored and authorised) and
#       restores it again there (ACTION DL.RESTORE, one verification). Prints
#       one line per pair (each run's wall, CPU and peak memory) and the
#       medians of wall and CPU (user + system) seconds and their ratios
#       new/old, and of each side's peak memory.
#   bench/release_pairs.sh counts BIN RECORDS
#       The same release and DL.RESTORE through BIN's `nuv`, each verification
#       under `strace -f -c`: prints "<phase> syncs=<n> openat=<n> brk=<n>
#       fcntl=<n> readlink=<n>" (syncs: fsync, fdatasync, syncfs and sync
#       calls; readlink: readlink and readlinkat), the whole command with its
#       children.
#   bench/release_pairs.sh writer BIN [PAIRS] [RECORDS]
#       The release alone through BIN's `nuv`, PAIRS times (default 5) at
#       RECORDS records (default 1000): once as it is and once while another
#       process writes 1 GB into the same file system (dd, not synced, begun
#       just before the verification). Prints each pair's two walls and the
#       median of their difference: how much the release's durability
#       depends on what others write.
#
# What is timed or counted is the verification alone: the verifying user has
# signed on in that root before (a sign-on ticket, so no full password check
# is inside the run, nor its memory), and the file systems are synced before
# each timed run, so no earlier run's writes are flushed inside it.
#
# NEW_BIN and OLD_BIN are build folders' bin/ (each holding nuv). WORK names
# the scratch folder (default: a fresh one under the temporary folder).
set -euo pipefail

die() { echo "release_pairs: $*" >&2; exit 2; }

WORK=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/nuvpairs.XXXXXX")}
PKG=NUVDEV1-PKG1
UNIT=PKG1.1

# A root `nuv init` made for the build, once: every root a run uses is a
# copy of it (bin and lib as hard links, which no data release writes).
template() {
  local bin=$1 side=$2
  local t="$WORK/$side.template"
  if [[ ! -d $t/root ]]; then
    mkdir -p "$t"
    printf 'pairs-%s-%s\n' "$side" "$RANDOM$RANDOM$RANDOM" > "$t/password"
    chmod 600 "$t/password"
    "$bin/nuv" init --hard-link --password-file "$t/password" "$t/root" > "$t/init.log" 2>&1 ||
      die "nuv init failed for $side (see $t/init.log)"
  fi
  echo "$t"
}

copy_root() {
  local from=$1 to=$2
  rm -rf "$to"
  mkdir -p "$to"
  local e
  for e in "$from"/*; do
    case ${e##*/} in
      bin|lib) cp -al "$e" "$to/" ;;
      *) cp -a "$e" "$to/" ;;
    esac
  done
}

ofs() {  # ofs BIN ACCOUNT PASSWORD USER REQUEST
  (cd "$2" && "$1/nuv" ofs --password-file "$3" --user "$4" "$5")
}

accepted() { [[ $(cut -d/ -f3 <<<"$1" | cut -c1) == 1 ]]; }

# The package of one unit listing `records` HOST.TEST records, saved once per
# build and number: its folder.
package() {
  local bin=$1 side=$2 records=$3
  local t; t=$(template "$bin" "$side")
  local src="$WORK/$side.source.$records"
  if [[ ! -d $src/root/F.BCON.DATA/SAVE/$PKG ]]; then
    copy_root "$t/root" "$src/root"
    local acct="$src/root/acct" count="WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<$records)"
    sqlite3 "$acct/F.HOST.TEST" "$count INSERT INTO records SELECT CAST('R'||i AS BLOB),
      CAST('RECORD '||i||X'FE'||'B'||X'FEFEFEFE'||'GB0010001' AS BLOB) FROM n;"
    sqlite3 "$acct/F.DL.DEFINE" "INSERT INTO records SELECT CAST('$UNIT' AS BLOB),
      CAST('PACK'||X'FE'||'PACK'||X'FEFEFE'||'S'||X'FEFEFEFE'||'HOST.TEST'||X'FE'||
      ($count SELECT group_concat('R'||i, X'FC') FROM n) AS BLOB);"
    local r
    r=$(ofs "$bin" "$acct" "$t/password" INPUTTER \
      "BUILD.CONTROL/I/PROCESS,//,PKG1,LL.DESC=PAIRS,MNEMONIC=PAIRS,ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=$UNIT,")
    accepted "$r" || die "$side: the save's input was refused: ${r:0:300}"
    r=$(ofs "$bin" "$acct" "$t/password" AUTHORISER "BUILD.CONTROL/V/PROCESS,//,$PKG,")
    accepted "$r" || die "$side: the save was refused: ${r:0:300}"
  fi
  echo "$src/root/F.BCON.DATA/SAVE/$PKG"
}

# A fresh root holding the package in its release area, the package input
# with ACTION RELEASE: its account.
release_root() {
  local bin=$1 side=$2 folder=$3
  local t; t=$(template "$bin" "$side")
  local root="$WORK/$side.target"
  copy_root "$t/root" "$root"
  cp -r "$folder" "$root/F.BCON.DATA/RELEASE/"
  local r
  r=$(ofs "$bin" "$root/acct" "$t/password" INPUTTER \
    "BUILD.CONTROL/I/PROCESS,//,$PKG,ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,OFS.SOURCE.ID=BCON,")
  accepted "$r" || die "$side: the release's input was refused: ${r:0:300}"
  echo "$root/acct"
}

# The verifying user signed on in `acct` once, outside every timed run: the
# sign-on ticket it keeps spares the verification the full password check.
sign_on() {
  local bin=$1 side=$2 acct=$3
  local t; t=$(template "$bin" "$side")
  local r
  r=$(ofs "$bin" "$acct" "$t/password" AUTHORISER "BUILD.CONTROL/S/PROCESS,//,$PKG,")
  accepted "$r" || die "$side: AUTHORISER could not sign on: ${r:0:300}"
}

# Runs one verification of the package in `acct` under `wrap` (a command
# put before nuv), refusing a refused one. The verifying user signs on first
# and the file systems are synced, both outside what `wrap` measures.
verify() {
  local bin=$1 side=$2 acct=$3 what=$4; shift 4
  local t; t=$(template "$bin" "$side")
  sign_on "$bin" "$side" "$acct"
  [[ -n ${SKIP_SYNC:-} ]] || sync
  local reply
  reply=$(cd "$acct" && "$@" "$bin/nuv" ofs --password-file "$t/password" --user AUTHORISER "BUILD.CONTROL/V/PROCESS,//,$PKG,")
  accepted "$reply" || die "$side: $what was refused: ${reply:0:400}"
  # What the run logged (a build from before the restore notes logs "UNIT
  # RESTORED - <unit>", and its reply does not show the log).
  reply=$(ofs "$bin" "$acct" "$t/password" INPUTTER "BUILD.CONTROL/S/PROCESS,//,$PKG,")
  grep -qE "RECORDS RESTORED|UNIT RESTORED" <<<"$reply" || die "$side: $what restored nothing: ${reply:0:400}"
}

dl_restore_input() {
  local bin=$1 side=$2 acct=$3
  local t; t=$(template "$bin" "$side")
  local r
  r=$(ofs "$bin" "$acct" "$t/password" INPUTTER "BUILD.CONTROL/I/PROCESS,//,$PKG,ACTION=DL.RESTORE,")
  accepted "$r" || die "$side: the DL.RESTORE input was refused: ${r:0:300}"
}

# One side of a pair: "<release wall> <cpu> <maxrss KB> <dl.restore wall> <cpu> <maxrss KB>".
side_run() {
  local bin=$1 side=$2 records=$3
  local folder; folder=$(package "$bin" "$side" "$records")
  local acct; acct=$(release_root "$bin" "$side" "$folder")
  local tr="$WORK/$side.time.release" td="$WORK/$side.time.restore"
  verify "$bin" "$side" "$acct" "the release" /usr/bin/time -f '%e %U %S %M' -o "$tr"
  dl_restore_input "$bin" "$side" "$acct"
  verify "$bin" "$side" "$acct" "the DL.RESTORE" /usr/bin/time -f '%e %U %S %M' -o "$td"
  awk '{printf "%s %.2f %s ", $1, $2 + $3, $4}' "$tr"
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$td"
}

median() { sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

pairs() {
  local new=$1 old=$2 count=${3:-5}; shift 3 || true
  local sizes=("${@:-100 1000 10000}")
  [[ ${#sizes[@]} -gt 0 ]] || sizes=(100 1000 10000)
  command -v sqlite3 > /dev/null || die "sqlite3 is needed to load the records"
  echo "work: $WORK"
  local n p
  for n in ${sizes[@]}; do
    package "$new" new "$n" > /dev/null
    package "$old" old "$n" > /dev/null
    local out="$WORK/pairs.$n"
    : > "$out"
    for ((p = 0; p < count; p++)); do
      local a b
      if ((p % 2 == 0)); then
        a=$(side_run "$new" new "$n"); b=$(side_run "$old" old "$n")
      else
        b=$(side_run "$old" old "$n"); a=$(side_run "$new" new "$n")
      fi
      echo "$a $b" >> "$out"
      echo "records=$n pair=$((p + 1)) new: $a | old: $b"
    done
    # Columns: new release wall cpu rss, new restore wall cpu rss, then old's.
    local col
    printf 'records=%s medians over %s pairs\n' "$n" "$count"
    for col in "release 1 2 3 7 8 9" "dl.restore 4 5 6 10 11 12"; do
      set -- $col
      local nw nc nr ow oc or rw rc
      nw=$(awk -v c=$2 '{print $c}' "$out" | median); nc=$(awk -v c=$3 '{print $c}' "$out" | median)
      nr=$(awk -v c=$4 '{print $c}' "$out" | median)
      ow=$(awk -v c=$5 '{print $c}' "$out" | median); oc=$(awk -v c=$6 '{print $c}' "$out" | median)
      or=$(awk -v c=$7 '{print $c}' "$out" | median)
      rw=$(awk -v a=$2 -v b=$5 '{print $a / $b}' "$out" | median)
      rc=$(awk -v a=$3 -v b=$6 '{print ($b > 0 ? $a / $b : 0)}' "$out" | median)
      printf '  %-10s wall new %ss old %ss (x%.2f)  cpu new %ss old %ss (x%.2f)  maxrss new %s KB old %s KB\n' \
        "$1" "$nw" "$ow" "$rw" "$nc" "$oc" "$rc" "$nr" "$or"
    done
  done
}

counts() {
  local bin=$1 records=$2
  command -v strace > /dev/null || die "strace is needed to count the calls (apt-get install strace)"
  local folder; folder=$(package "$bin" counted "$records")
  local acct; acct=$(release_root "$bin" counted "$folder")
  local sr="$WORK/counted.strace.release" sd="$WORK/counted.strace.restore"
  local trace=(strace -f -c -e trace=fsync,fdatasync,syncfs,sync,openat,brk,fcntl,readlink,readlinkat)
  verify "$bin" counted "$acct" "the release" "${trace[@]}" -o "$sr"
  dl_restore_input "$bin" counted "$acct"
  verify "$bin" counted "$acct" "the DL.RESTORE" "${trace[@]}" -o "$sd"
  local phase file
  for phase in release dl.restore; do
    [[ $phase == release ]] && file=$sr || file=$sd
    awk -v phase="$phase" '
      $NF ~ /^(fsync|fdatasync|syncfs|sync)$/ {syncs += $4}
      $NF == "openat" {openat = $4}
      $NF == "brk" {brk = $4}
      $NF == "fcntl" {fcntl = $4}
      $NF ~ /^readlink(at)?$/ {readlink += $4}
      END {printf "%s syncs=%d openat=%d brk=%d fcntl=%d readlink=%d\n", phase, syncs, openat, brk, fcntl, readlink}' "$file"
  done
}

writer() {
  local bin=$1 count=${2:-5} records=${3:-1000}
  local folder; folder=$(package "$bin" writer "$records")
  local out="$WORK/writer.$records" p
  : > "$out"
  echo "work: $WORK"
  for ((p = 0; p < count; p++)); do
    local acct alone beside pid
    acct=$(release_root "$bin" writer "$folder")
    verify "$bin" writer "$acct" "the release" /usr/bin/time -f '%e' -o "$WORK/writer.time"
    alone=$(cat "$WORK/writer.time")
    acct=$(release_root "$bin" writer "$folder")
    sign_on "$bin" writer "$acct"
    sync
    dd if=/dev/zero of="$WORK/writer.big" bs=1M count=1024 status=none &
    pid=$!
    sleep 0.5
    SKIP_SYNC=1 verify "$bin" writer "$acct" "the release beside a writer" /usr/bin/time -f '%e' -o "$WORK/writer.time"
    beside=$(cat "$WORK/writer.time")
    wait "$pid"
    rm -f "$WORK/writer.big"
    sync
    echo "$alone $beside" >> "$out"
    echo "records=$records pair=$((p + 1)) alone ${alone}s beside a 1 GB writer ${beside}s"
  done
  printf 'records=%s median of (beside - alone) over %s pairs: %ss\n' "$records" "$count" \
    "$(awk '{print $2 - $1}' "$out" | median)"
}

case ${1:-} in
  writer) shift; [[ $# -ge 1 ]] || die "writer BIN [PAIRS] [RECORDS]"; writer "$@" ;;
  pairs) shift; [[ $# -ge 2 ]] || die "pairs NEW_BIN OLD_BIN [PAIRS] [RECORDS...]"; pairs "$@" ;;
  counts) shift; [[ $# -eq 2 ]] || die "counts BIN RECORDS"; counts "$@" ;;
  *) die "usage: $0 pairs NEW_BIN OLD_BIN [PAIRS] [RECORDS...] | counts BIN RECORDS | writer BIN [PAIRS] [RECORDS]" ;;
esac
