# Runs a command on a new pseudo-terminal, waits for its question (a prompt ending "[y/N] "),
# answers it with the first argument and a line feed, and prints everything the command wrote.
# Exits with the command's exit status; 125 when no question came before the command ended.
import os
import pty
import sys

answer, command = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(command[0], command)
transcript = b""
asked = False
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:  # EIO: the terminal's last writer has gone
        break
    if not chunk:
        break
    transcript += chunk
    if not asked and transcript.endswith(b"[y/N] "):
        os.write(fd, answer.encode() + b"\n")
        asked = True
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(transcript)
sys.exit(os.waitstatus_to_exitcode(status) if asked else 125)
