#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, with the fuzzer, address and undefined-behaviour
# sanitizers) and runs every target for the given time, the targets in parallel on the machine's
# cores, each with a timeout per input and an RSS limit. Prints per target the executions, the
# coverage reached (cov: and ft:) and any crash, hang or leak, whose input it leaves under the
# work folder (copy a small one to fuzz/regressions/<target>/ once it is fixed). New inputs go to
# the work folder too; the seed corpora under fuzz/corpus/ are only read.
#
#   fuzz/run_fuzzers.sh [seconds per target, default 600] [target ...]
#
# QUARZEL_FUZZ_BUILD (default build-fuzzers) and QUARZEL_FUZZ_WORK (default <build>/fuzz-work)
# choose the folders. The exit status is 1 when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
all=(dicvol91_import treor90_import ito15_import stream_buf selection_grids peak_grid cell_text
     trj_reader live_messages report_links quellan_files host_documents trj_records)
targets=("${@:-${all[@]}}")
build=${QUARZEL_FUZZ_BUILD:-build-fuzzers}
work=${QUARZEL_FUZZ_WORK:-$build/fuzz-work}
cores=$(nproc)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUARZEL_FUZZ=ON -DQUARZEL_SANITIZE=ON -DQUARZEL_TESTS=OFF -DQUARZEL_BENCH=OFF &&
       cmake --build "$build" --target fuzzers -j"$cores"; } >"$log" 2>&1; then
    cat "$log"
    exit 1
fi

dictionary() {
    case "$1" in
    selection_grids | peak_grid) echo fuzz/dict/grids.dict ;;
    trj_records) echo fuzz/dict/trj_reader.dict ;;
    *) echo "fuzz/dict/$1.dict" ;;
    esac
}

echo "Running ${#targets[@]} targets for ${seconds} s each on $cores cores; logs in $work/"
for target in "${targets[@]}"; do
    folder="$work/$target"
    mkdir -p "$folder/corpus" "$folder/artifacts"
    options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$folder/artifacts/")
    dict=$(dictionary "$target")
    [ -f "$dict" ] && options+=(-dict="$dict")
    while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
    (
        status=0
        "$build/fuzz/fuzz_$target" "${options[@]}" "$folder/corpus" "fuzz/corpus/$target" \
            >"$folder/log" 2>&1 || status=$?
        echo "$status" >"$folder/status"
    ) &
done
wait

failed=0
printf '%-16s %12s %7s %8s  %s\n' target executions cov ft result
for target in "${targets[@]}"; do
    folder="$work/$target"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$folder/log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$folder/log" | grep 'cov: ' | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    result=clean
    if [ "$(cat "$folder/status")" != 0 ]; then
        failed=1
        what=$(grep -m1 -E 'fuzz check failed|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' \
            "$folder/log" || echo "exit status $(cat "$folder/status")")
        unit=$(sed -n 's/.*Test unit written to //p' "$folder/log" | tail -1)
        result="FAILED: $what${unit:+ ($unit)}"
    fi
    printf '%-16s %12s %7s %8s  %s\n' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit "$failed"
