"""What /proc tells about a running process: resident memory, CPU time and
threads. Each reader raises BenchError when the process has gone."""

import ctypes
import os
import time

from bench_error import BenchError

_libc = ctypes.CDLL(None, use_errno=True)


def _read(pid, name):
    try:
        with open(f"/proc/{pid}/{name}") as f:
            return f.read()
    except (FileNotFoundError, ProcessLookupError):
        raise BenchError(f"process {pid} has ended") from None


def rss_kib(pid):
    """VmRSS, in KiB."""
    for line in _read(pid, "status").splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise BenchError(f"process {pid} shows no VmRSS (a zombie?)")


def cpu_seconds(pid):
    """utime + stime of all the process's threads, ended ones included, to the
    nanosecond: the process's CPU-time clock. /proc/PID/stat gives the same
    sum rounded to clock ticks (10 ms), too coarse for an idle minute."""
    clock = ctypes.c_int()
    err = _libc.clock_getcpuclockid(pid, ctypes.byref(clock))
    if err:
        raise BenchError(f"process {pid}: no CPU-time clock ({os.strerror(err)})")
    try:
        return time.clock_gettime(clock.value)
    except OSError:
        raise BenchError(f"process {pid} has ended") from None


def thread_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except (FileNotFoundError, ProcessLookupError):
        raise BenchError(f"process {pid} has ended") from None


def rss_parts_kib(pid):
    """RssAnon, RssFile and RssShmem: what the resident memory is made of."""
    parts = {}
    for line in _read(pid, "status").splitlines():
        key, _, value = line.partition(":")
        if key in ("RssAnon", "RssFile", "RssShmem"):
            parts[key] = int(value.split()[0])
    return parts


def rss_by_mapping_kib(pid):
    """Resident KiB of each mapped file ("[heap]", "[anon]" and so on for the
    rest), from /proc/PID/smaps."""
    totals = {}
    name = None
    for line in _read(pid, "smaps").splitlines():
        fields = line.split(maxsplit=5)
        if fields and "-" in fields[0] and not fields[0].endswith(":"):
            name = fields[5] if len(fields) > 5 else "[anon]"
        elif fields and fields[0] == "Rss:":
            totals[name] = totals.get(name, 0) + int(fields[1])
    return totals
