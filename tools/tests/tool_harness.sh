# Sourced by the tool's tests after they set quillon=(the program, after an
# emulator for the DLL build): the counts, and running the tool.
#   fail TEXT / pass          count a check
#   run ARGS...               runs the tool, leaving status, its bytes in
#                             $TOOL_OUT/out, the same as lines in $TOOL_OUT/text
#                             (Windows ends text lines with CR LF), and its
#                             standard error in err
#   expect_failure STATUS TEXT ARGS...
#                             the tool ends with STATUS and names TEXT
# TOOL_OUT is the folder the output goes to ($SCRATCH unless set).

# Some checks run the tool from another folder.
[[ "${quillon[0]}" != /* && -e "${quillon[0]}" ]] && quillon[0]="$PWD/${quillon[0]}"
failures=0
passed=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { passed=$((passed + 1)); }

run() {
  local out=${TOOL_OUT:-$SCRATCH}
  "${quillon[@]}" "$@" >"$out/out" 2>"$out/err" </dev/null
  status=$?
  tr -d '\r' <"$out/out" >"$out/text"
  err=$(tr -d '\r' <"$out/err")
}

expect_failure() {
  local want=$1 text=$2
  shift 2
  run "$@"
  if [ "$status" -ne "$want" ]; then
    fail "quillon $* ended with $status, not $want: $err"
  elif [[ "$err" != *"$text"* ]]; then
    fail "quillon $* did not say \"$text\": $err"
  else
    pass
  fi
}
