#!/usr/bin/env bash
# Builds the extension module, the stand-ins and the probe modules with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/sanitize (apart from the normal build), then runs the whole test
# suite, a short fuzzer run and a short threads soak under them. Any sanitizer report aborts the
# process and fails the run.
#
#   tools/sanitize.sh                 # build, tests, 60 s of fuzzing
#   tools/sanitize.sh 600             # build, tests, 10 minutes of fuzzing
#   tools/sanitize.sh 0 -k manager    # build, only the tests that pytest selects with -k manager
#
# The Python executable is not instrumented, so the sanitizers' runtime must be loaded first: the run
# preloads it (LD_PRELOAD), and Python allocates with plain malloc so that the address sanitizer sees
# its objects too. To rerun a single test or a fuzzer reproduction by hand, source the environment:
#   eval "$(tools/sanitize.sh --env)"; build/sanitize/venv/bin/python -m pytest tests/test_sequences.py
set -euo pipefail
cd "$(dirname "$0")/.."

root=build/sanitize
compiler=${CXX:-g++}
sanitizer_environment() {
  cat <<ENV
export LD_PRELOAD="$($compiler -print-file-name=libasan.so) $($compiler -print-file-name=libubsan.so)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:check_initialization_order=1:strict_string_checks=1:suppressions=$PWD/tools/asan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
export PYTHONMALLOC=malloc
ENV
}
if [ "${1:-}" = "--env" ]; then
  sanitizer_environment
  exit 0
fi
fuzz_seconds=${1:-60}
shift || true

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
python3 -m venv "$root/venv"
"$root/venv/bin/pip" install -q ".[test]" \
  -Cbuild-dir="$root/{wheel_tag}" \
  -Ccmake.define.CMAKE_CXX_FLAGS="$flags" \
  -Ccmake.define.CMAKE_BUILD_TYPE=RelWithDebInfo \
  -Cinstall.strip=false

eval "$(sanitizer_environment)"
status=0
echo "== test suite under the sanitizers"
"$root/venv/bin/python" -m pytest -q -p no:cacheprovider "$@" || status=1
if [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzzer under the sanitizers ($fuzz_seconds s)"
  "$root/venv/bin/python" tests/fuzz/hostile.py --sanitized --seconds "$fuzz_seconds" --case-seconds 60 --out "$root/fuzz" || status=1
  # Memory use is not measured here: the address sanitizer holds freed memory back on purpose.
  echo "== threads soak under the sanitizers"
  "$root/venv/bin/python" tests/soak/soak.py threads --seconds 5 || status=1
fi
exit $status
