"""The loop follows the pointer: it works at the frame rate while the pointer
is over the window and idles, at almost no cost, once it has left."""

import os
import time

from desktop import Program, check, focus_and_press, main, run, wait_for

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def process_counters(pid):
    """CPU seconds and voluntary wake-ups so far, over all of the process's threads."""
    cpu = 0.0
    wakeups = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu += (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime, stime
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    wakeups += int(line.split()[1])
    return cpu, wakeups


def measure(pid, seconds, during=None):
    """CPU share of one core and wake-ups per second over a span."""
    cpu0, wake0 = process_counters(pid)
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        if during:
            during()
        time.sleep(0.02)
    cpu1, wake1 = process_counters(pid)
    span = time.monotonic() - start
    return (cpu1 - cpu0) / span, (wake1 - wake0) / span


def test(exe):
    program = Program(exe)
    try:
        window = program.find_window()
        x, y, w, h = program.wait_until_centered()
        pid = program.process.pid
        # Let start-up finish: the log is complete once the loop runs.
        wait_for("the start-up log", lambda: "---------- Start ----------" in program.output())

        run("xdotool", "mousemove", "5", "5")
        time.sleep(1.0)
        idle_cpu, idle_rate = measure(pid, 3.0)
        check(idle_cpu < 0.02, f"idle window used {idle_cpu:.1%} of a core")

        # Moving over the window: a frame per display frame.
        steps = iter(range(10**6))
        def wiggle():
            i = next(steps)
            run("xdotool", "mousemove", str(x + 50 + (i * 7) % 200), str(y + 50 + (i * 3) % 100))
        busy_cpu, busy_rate = measure(pid, 2.0, wiggle)
        check(busy_rate > 2 * idle_rate, f"over the window {busy_rate:.0f} turns/s, idle {idle_rate:.0f}/s")

        # A click and a key while inside are taken in stride.
        run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
        run("xdotool", "click", "1")
        focus_and_press(window, "a")

        # Away again: back to idling.
        run("xdotool", "mousemove", "5", "5")
        time.sleep(1.0)
        after_cpu, after_rate = measure(pid, 3.0)
        check(after_cpu < 0.02, f"after leaving the window used {after_cpu:.1%} of a core")
        check(after_rate < busy_rate / 2, f"after leaving {after_rate:.0f} turns/s, while busy {busy_rate:.0f}/s")
        print(f"idle {idle_cpu:.2%} cpu {idle_rate:.0f}/s; over the window {busy_cpu:.2%} {busy_rate:.0f}/s; "
              f"after leaving {after_cpu:.2%} {after_rate:.0f}/s")

        program.close_with_alt_f4()
    finally:
        program.stop()


if __name__ == "__main__":
    main(test)
