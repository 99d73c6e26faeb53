#!/usr/bin/env bash
# The budgeted test runner on a small project of its own: what fits runs, what does not is named as not run
# (never as passed), a failure fails the run, and a batch still running at the hard limit is stopped.
set -euo pipefail
source_dir="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project" "$work/reference/Testing/Temporary"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(budget NONE)
enable_testing()
add_test(NAME quick1 COMMAND true)
# Named as the discovered cases of a parameterised test are.
add_test(NAME "Rows/Quick.Two/A  # GetParam() = A" COMMAND true)
add_test(NAME costly COMMAND true)
add_test(NAME starter COMMAND true)
set_tests_properties(starter PROPERTIES LABELS program)
if(WITH_FAILURE)
  add_test(NAME fails COMMAND false)
endif()
if(WITH_HANG)
  add_test(NAME hangs COMMAND sleep 600)
endif()
CMAKE
# What the reference build's last run cost, in seconds: costly cannot fit in any budget below.
printf '%s\n' 'quick1 1 1' 'Rows/Quick.Two/A 1 2' 'costly 1 5000' 'starter 1 1' 'fails 1 1' 'hangs 1 1' \
  >"$work/reference/Testing/Temporary/CTestCostData.txt"
runner=(python3 "$source_dir/scripts/ctest-within-budget.py" --reference "$work/reference" --title budgeted
  --group "tests:2:-LE program" --group "program:1:-L program")
fail() {
  echo "FAILED: $1"
  echo "--- output:"
  cat "$work/out"
  exit 1
}
build() {
  rm -rf "$work/build"
  cmake -S "$work/project" -B "$work/build" "$@" >/dev/null
}

build
status=0
# A build folder named relative to where the runner starts, as the test scripts name it.
(cd "$work" && "${runner[@]}" --build build --budget 900) >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "a run whose cases passed or were left out exited $status"
grep -qx '  left out: costly' "$work/out" || fail "the case that cannot fit is not named as left out"
grep -qx 'budgeted: 3 passed, 0 failed, 1 skipped' "$work/out" || fail "the closing count is wrong"
grep -q 'Test *#[0-9]*: starter .*Passed' "$work/out" || fail "the labelled group did not run"
! grep -q 'Test *#[0-9]*: costly' "$work/out" || fail "the case left out ran all the same"

build -DWITH_FAILURE=ON
status=0
"${runner[@]}" --build "$work/build" --budget 900 >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a failing case did not fail the run"
grep -qx '  fails' "$work/out" || fail "the failing case is not named"

build -DWITH_HANG=ON
status=0
"${runner[@]}" --build "$work/build" --budget 900 --hard-limit 5 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "a case stopped at the hard limit failed the run ($status)"
grep -qx '  stopped at the time limit: hangs' "$work/out" || fail "the stopped case is not named"
grep -q 'budgeted: [0-9]* passed, 0 failed' "$work/out" || fail "the stopped case counted as passed or failed"
echo "the budgeted runner keeps its budget and says what it left out"
