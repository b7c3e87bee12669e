#!/usr/bin/env python3
"""What asking the terminal at start costs: the time from start until the first screen
shows, on a pseudo-terminal that never answers (TERM=xterm: the question is asked, the
100 ms limit runs out) beside one that is not asked (ARCPICK_COLOURS=16), interleaved.

usage: terminal_question.py PATH/TO/terminal_probe [RUNS]
"""
import os
import pty
import select
import statistics
import sys
import time


def first_screen_ms(probe, extra_env):
    pid, fd = pty.fork()
    if pid == 0:
        env = {"TERM": "xterm", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}
        env.update(extra_env)
        os.execve(probe, [probe], env)
    start = time.monotonic()
    shown = b""
    while b"probe ready" not in shown:
        ready, _, _ = select.select([fd], [], [], 5)
        if not ready:
            break
        shown += os.read(fd, 4096)
    elapsed = (time.monotonic() - start) * 1000
    os.write(fd, b"q")
    try:
        while os.read(fd, 4096):
            pass
    except OSError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)
    return elapsed


def main():
    probe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    asked, not_asked = [], []
    for _ in range(runs):
        asked.append(first_screen_ms(probe, {}))
        not_asked.append(first_screen_ms(probe, {"ARCPICK_COLOURS": "16"}))
    for name, times in (("asked, never answered", asked), ("not asked", not_asked)):
        print(f"{name:24} median {statistics.median(times):6.1f} ms  (min {min(times):.1f}, max {max(times):.1f}, {runs} runs)")


if __name__ == "__main__":
    main()
