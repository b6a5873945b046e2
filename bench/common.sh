# shellcheck shell=sh
# Sourced by the benchmarks (POSIX sh): the machine's load beside every
# figure, and whether a speed ratio may gate.
#
# A speed ratio is measured against a peer in the same run, but a machine
# busy with other work spreads the runs so much that a ratio past its target
# says little: a speed target gates only while the 1-minute load average is
# at most half the cores (our own benchmark is one of them). Otherwise the
# ratio is printed with "not gated" and the load. Sizes and memory always
# gate. BENCH_GATE=always or never overrides the rule.

bench_cores=$(nproc)

# The 1-minute load average now.
bench_load() { cut -d' ' -f1 /proc/loadavg; }

# "load 1.23 on 4 cores", for the line of a figure.
bench_machine() { echo "load $(bench_load) on $bench_cores cores"; }

# Succeeds when a missed speed target counts.
bench_quiet() {
  case "${BENCH_GATE:-}" in
    always) return 0 ;;
    never) return 1 ;;
  esac
  awk -v l="$(bench_load)" -v c="$bench_cores" 'BEGIN { exit (l <= c / 2) ? 0 : 1 }'
}

# bench_speed_missed WHAT: a speed target was missed. Fails (status 1) when
# that counts; on a busy machine says that the gate skips and succeeds.
bench_speed_missed() {
  if bench_quiet; then
    return 1
  fi
  echo "  $1: target missed on a busy machine ($(bench_machine), over half the cores): not gated"
  return 0
}

# bench_ace_manifest WORK: a page folder and WORK/inst.toml, the manifest of
# an installer whose second archive is WORK/c.ace as it was packed.
bench_ace_manifest() {
  mkdir -p "$1/pages"
  printf 'say "bench"\r\n' >"$1/pages/page1.cmd"
  cat >"$1/inst.toml" <<EOF
application = "Bench"
version = "1.0"
title = "Bench"
path = 'C:\\BENCH'
[[archive]]
name = "scripts"
dir = "pages"
[[archive]]
name = "Corpus"
ace = "c.ace"
EOF
}
