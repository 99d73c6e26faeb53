#!/usr/bin/env bash
# The budgeted test runner on a small project of its own: what fits runs, what does not is named as not run
# (never as passed), a failure fails the run, a batch still running at the hard limit is stopped, and a run
# that selects nothing fails. Also the sanitized part's handling of its own build near the deadline.
set -euo pipefail
source_dir="$1"
work=$(mktemp -d)
holder_pid_file="$work/holder.pid"
cleanup() {
  # The program a case left in a session of its own.
  [ ! -s "$holder_pid_file" ] || kill "$(cat "$holder_pid_file")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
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
if(WITH_HOLDER)
  # Leaves a program in a session of its own that holds ctest's own output, as a relaunched copy of the
  # application or the camera program can, then runs on.
  add_test(NAME holds COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/holds.sh ${HOLDER_PID_FILE})
endif()
if(WITHOUT_CASES)
  set_tests_properties(quick1 "Rows/Quick.Two/A  # GetParam() = A" costly starter PROPERTIES DISABLED ON)
endif()
CMAKE
cat >"$work/project/holds.sh" <<'SH'
ctest_pid=$(ps -o ppid= -p $$ | tr -d ' ')
setsid sleep 300 >"/proc/$ctest_pid/fd/1" 2>&1 </dev/null &
echo $! >"$1"
sleep 600
SH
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
grep -qx 'budgeted: 3 passed, 0 failed, 0 skipped' "$work/out" || fail "the closing count is wrong"
grep -qx 'budgeted: 1 left out for time' "$work/out" || fail "the case left out is not counted as left out for time"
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
grep -qx 'budgeted: 3 left out for time' "$work/out" || fail "the stopped and left-out cases are not counted as left out for time"

# Selections that hold no case fail: a label no case has, and a build whose cases are all disabled.
build
status=0
python3 "$source_dir/scripts/ctest-within-budget.py" --reference "$work/reference" --build "$work/build" \
  --budget 900 --group "tests:2:-L nosuchlabel" >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a group that selects no case passed"
! grep -q ' passed, ' "$work/out" || fail "a run that selected nothing printed a count"
build -DWITHOUT_CASES=ON
status=0
"${runner[@]}" --build "$work/build" --budget 900 >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a build with no case to run passed"

# A program left in a session of its own holding ctest's output past the hard limit: the summary still
# comes, within seconds of the limit.
build -DWITH_HOLDER=ON -DHOLDER_PID_FILE="$holder_pid_file"
status=0
begun=$(date +%s)
timeout 120 "${runner[@]}" --build "$work/build" --budget 900 --hard-limit 5 >"$work/out" 2>&1 || status=$?
took=$(($(date +%s) - begun))
[ -s "$holder_pid_file" ] && kill -0 "$(cat "$holder_pid_file")" 2>/dev/null ||
  fail "the case left no program holding ctest's output"
[ "$status" -eq 0 ] || fail "the run with a program holding ctest's output exited $status after $took s"
[ "$took" -le 15 ] || fail "the runner took $took s with a hard limit of 5 s"
grep -qx '  stopped at the time limit: holds' "$work/out" || fail "the stopped case is not named"
grep -q '^budgeted: [0-9]* passed, 0 failed, 0 skipped$' "$work/out" || fail "no closing count"
grep -qx 'budgeted: 3 left out for time' "$work/out" || fail "no count of what was left out for time"

# The sanitized part's own build near the hard deadline: one that fails fails the run, one stopped by the
# time limit leaves the part out, one killed before its time (as the out-of-memory killer does) fails. A
# copy of the script beside a stand-in for its build.
mkdir -p "$work/tree/scripts"
cp "$source_dir/scripts/run-sanitized-tests.sh" "$work/tree/scripts/"
for row in "failing:exit 1:1" "stopped:sleep 120:0" "killed:kill -KILL \$\$:1"; do
  IFS=: read -r name build_command expected <<<"$row"
  printf '%s\n' "$build_command" >"$work/tree/scripts/build-sanitized.sh"
  now=$(date +%s)
  status=0
  # Ten minutes to the deadline (so the part starts), 65 s to the hard one: the build gets 5 s.
  VELMORA_SANITIZED_DEADLINE=$((now + 700)) VELMORA_SANITIZED_HARD_DEADLINE=$((now + 65)) \
    timeout 100 bash "$work/tree/scripts/run-sanitized-tests.sh" >"$work/out" 2>&1 || status=$?
  [ "$status" -eq "$expected" ] || fail "a sanitized build $name near the deadline exited $status, not $expected"
done
echo "the budgeted runner keeps its budget, says what it left out and fails what ran nothing"
