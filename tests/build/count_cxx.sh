#!/usr/bin/env bash
# A compiler wrapper for the jobserver checks: runs "$@" and records in
# $VELK_COUNT_DIR how many compiles (-c) ran at once. Each compile holds its
# place a little longer than it needs, so that compiles the build lets run
# together overlap whatever the machine's speed.
case " $* " in
*" -c "*) ;;
*) exec "$@" ;;
esac
dir=${VELK_COUNT_DIR:?}
exec 9>>"$dir/lock"
flock 9
now=$(($(cat "$dir/now" 2>/dev/null || echo 0) + 1))
echo "$now" >"$dir/now"
[ "$now" -gt "$(cat "$dir/max" 2>/dev/null || echo 0)" ] && echo "$now" >"$dir/max"
flock -u 9
sleep 0.4
rc=0
"$@" || rc=$?
flock 9
echo $(($(cat "$dir/now") - 1)) >"$dir/now"
flock -u 9
exit $rc
