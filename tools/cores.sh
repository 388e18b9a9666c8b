# Sourced by the build, test, fuzz and benchmark commands: how many jobs the
# machine can run at once.

# cpu_quotas: the CPU quota of this process's cgroup and of every group
# above it, each in whole cores rounded up; nothing where there is none.
# cgroup v2 names it in cpu.max, v1 in the cpu controller's cfs files.
cpu_quotas() {
    local controllers path base dir quota period
    while IFS=: read -r _ controllers path; do
        if [ -z "$controllers" ]; then
            base=/sys/fs/cgroup
        elif [[ ,$controllers, == *,cpu,* ]]; then
            base=/sys/fs/cgroup/cpu
        else
            continue
        fi
        dir=$base${path%/}
        while :; do
            quota= period=
            if [ -r "$dir/cpu.max" ]; then
                read -r quota period <"$dir/cpu.max" || true
            elif [ -r "$dir/cpu.cfs_quota_us" ] && [ -r "$dir/cpu.cfs_period_us" ]; then
                quota=$(<"$dir/cpu.cfs_quota_us") period=$(<"$dir/cpu.cfs_period_us")
            fi
            if [[ $quota =~ ^[0-9]+$ && $period =~ ^[0-9]+$ ]] && [ "$period" -gt 0 ]; then
                echo $(((quota + period - 1) / period))
            fi
            [ ${#dir} -gt ${#base} ] || break
            dir=${dir%/*}
        done
    done 2>/dev/null </proc/self/cgroup
}

# core_count: the cores this process may use: those it may be scheduled on
# (nproc), or fewer when a cgroup's CPU quota allows fewer.
core_count() {
    local cores quota
    cores=$(nproc)
    for quota in $(cpu_quotas); do
        if [ "$quota" -ge 1 ] && [ "$quota" -lt "$cores" ]; then
            cores=$quota
        fi
    done
    echo "$cores"
}
