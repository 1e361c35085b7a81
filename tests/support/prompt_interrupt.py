#!/usr/bin/env python3
"""Runs a program on a new pseudo-terminal (its controlling terminal), waits
until it shows PROMPT, sends SIGNAL the way a user would (INT: Ctrl-C typed
on the terminal; TERM: kill), then reads the terminal's settings with
`stty -a` once the program has ended.
Usage: prompt_interrupt.py PROMPT INT|TERM PROGRAM [ARGS...]
Prints three lines:
  at the prompt: <the echo word of stty -a while the prompt waits>
  ended by: <signal name, or "exit N">
  afterwards: <the echo word of stty -a after the program ended>
Exits 124 when the prompt does not come within 20 seconds."""
import fcntl
import os
import pty
import re
import select
import signal
import subprocess
import sys
import termios
import time

prompt = sys.argv[1].encode()
which = sys.argv[2]
master, slave = pty.openpty()


def take_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def echo_word():
    shown = subprocess.run(["stty", "-a"], stdin=slave, capture_output=True, text=True, check=True).stdout
    return re.search(r"(?:^|\s)(-?echo)(?=\s|$)", shown).group(1)


child = subprocess.Popen(sys.argv[3:], stdin=slave, stdout=slave, stderr=slave, preexec_fn=take_terminal,
                         env=dict(os.environ, TERM="xterm"))
seen = b""
deadline = time.time() + 20
while prompt not in seen:
    if time.time() > deadline or child.poll() is not None:
        child.kill()
        child.wait()
        sys.stdout.write("no prompt; the terminal showed: %r\n" % seen)
        sys.exit(124)
    ready, _, _ = select.select([master], [], [], 0.2)
    if master in ready:
        seen += os.read(master, 1024)
time.sleep(0.3)  # the program is now waiting for the line
print("at the prompt: " + echo_word())
if which == "INT":
    os.write(master, b"\x03")
else:
    child.send_signal(signal.SIGTERM)
try:
    status = child.wait(timeout=20)
except subprocess.TimeoutExpired:
    child.kill()
    status = child.wait()
print("ended by: " + (signal.Signals(-status).name if status < 0 else "exit %d" % status))
print("afterwards: " + echo_word())
