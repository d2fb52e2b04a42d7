# Shell helpers for the printer application's benchmarks (source after
# compare_lib.sh and bench_workdir): a plotsrv and a vyr-printer-app with one
# printer "plotter" on it, both pinned to $CPUS and stopped at the end.

# start_printer_app PLOTSRV_OPTION...: starts both; sets app_pid and the
# printer's IPP URI in printer_uri.
start_printer_app() {
    local i
    taskset -c "$CPUS" "$plotsrv" --status-port 0 --print-port 0 --api-port 0 --ports-file "$work/ports" \
        "$@" >/dev/null &
    pids+=($!)
    for ((i = 0; i < 500; i++)); do [ -s "$work/ports" ] && grep -q '^api=' "$work/ports" && break; sleep 0.01; done
    export VYR_PORT_PRINT=$(sed -n 's/^print=//p' "$work/ports")
    export VYR_PORT_STATUS=$(sed -n 's/^status=//p' "$work/ports")
    taskset -c "$CPUS" "$app" server -o state-directory="$work/state" -o port-file="$work/app.port" \
        -o log-file="$work/app.log" -o log-level=error -o status-interval=3600 2>"$work/app.err" &
    app_pid=$!
    pids+=($app_pid)
    for ((i = 0; i < 500; i++)); do [ -s "$work/app.port" ] && break; sleep 0.01; done
    local port
    port=$(cat "$work/app.port")
    "$app" add -u "ipp://localhost:$port/ipp/system" -d plotter -m vyr_plotter -v vyr://127.0.0.1/BENCH
    printer_uri="ipp://localhost:$port/ipp/print/plotter"
}

# print_test FILE FORMAT [MEDIA]: an ipptool Print-Job file that expects the
# job done when the answer comes (raster) or at least taken (spooled).
print_test() {
    {
        echo '{'
        echo '  OPERATION Print-Job'
        echo '  GROUP operation-attributes-tag'
        echo '  ATTR charset attributes-charset utf-8'
        echo '  ATTR naturalLanguage attributes-natural-language en'
        echo '  ATTR uri printer-uri $uri'
        echo '  ATTR name requesting-user-name bench'
        echo "  ATTR mimeMediaType document-format $2"
        if [ -n "${3:-}" ]; then
            echo '  GROUP job-attributes-tag'
            echo "  ATTR keyword media $3"
        fi
        echo '  FILE $filename'
        echo '  STATUS successful-ok'
        [ "$2" = image/pwg-raster ] && echo '  EXPECT job-state WITH-VALUE 9'
        echo '}'
    } >"$1"
}
