# default_cpus N: the last N cores of the set this shell may run on
# (sched_getaffinity, as taskset -p reports it), as a taskset list; all of
# them when there are fewer. nproc would count the same set but not say
# which cores are in it.
default_cpus() {
    taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' | awk -v want="$1" -F- '
        { lo = $1; hi = (NF > 1) ? $2 : $1; for (c = lo; c <= hi; c++) cpus[n++] = c }
        END {
            first = (n > want) ? n - want : 0
            for (i = first; i < n; i++) printf "%s%s", cpus[i], (i < n - 1) ? "," : "\n"
        }'
}
