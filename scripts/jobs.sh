#!/usr/bin/env bash
# Prints how many processors this process may use: the ones it may run on (nproc
# follows the affinity mask, e.g. under taskset) and no more than a CPU quota of its
# control group allows (a container limited to 2 processors still shows the host's 8).
# The build and ctest size their parallelism from it.
#   scripts/jobs.sh
set -uo pipefail
n=$(nproc)
quota=""
period=""
if [ -r /sys/fs/cgroup/cpu.max ]; then
  read -r quota period </sys/fs/cgroup/cpu.max
elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ] && [ -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]; then
  quota=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
  period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
fi
case "$quota" in
  '' | max | -1) ;;
  *)
    if [ "${period:-0}" -gt 0 ] && [ "$quota" -gt 0 ]; then
      allowed=$(((quota + period - 1) / period))
      [ "$allowed" -lt "$n" ] && n=$allowed
    fi
    ;;
esac
echo "$n"
