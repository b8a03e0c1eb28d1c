"""The demo program is built for the shop and the update server on fixed ports, so a demo or
a simulator running on the same machine would take them from a journey. A journey that needs
them runs in a network namespace of its own, where 127.0.0.1 and its ports belong to it alone.
Where the machine allows no namespace, the ports are checked instead: a taken port fails the
journey with the port and what holds it.

Call isolate(ports) before anything else is started: it runs the script again inside the
namespace (the same arguments) and does not come back, or it returns when the script runs
inside one or the ports are free.
"""
import errno
import fcntl
import os
import socket
import struct
import subprocess
import sys

_MARK = "ORVANDEL_PRIVATE_NETWORK"
_SIOCGIFFLAGS = 0x8913
_SIOCSIFFLAGS = 0x8914
_IFF_UP = 0x1


def _loopback_up():
    """A fresh namespace starts with its loopback device down."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        ifreq = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s.fileno(), _SIOCGIFFLAGS, ifreq))[1]
        fcntl.ioctl(s.fileno(), _SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | _IFF_UP))


def _holder(port):
    """What listens on 127.0.0.1 or any address at the port: "pid N (command)" when it can
    be found, else what /proc tells."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table, encoding="ascii") as f:
                next(f)
                for line in f:
                    fields = line.split()
                    local, state, inode = fields[1], fields[3], fields[9]
                    if state == "0A" and int(local.rsplit(":", 1)[1], 16) == port:
                        inodes.add(inode)
        except OSError:
            continue
    if not inodes:
        return "a process this test cannot see"
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:[") and target[8:-1] in inodes:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
                    return f"pid {pid} ({command})"
        except OSError:
            continue
    return "a process of another user (socket inode " + ", ".join(sorted(inodes)) + ")"


def _check_free(ports):
    for port in ports:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError as e:
                if e.errno != errno.EADDRINUSE:
                    raise
                sys.stderr.write(
                    f"FAIL: port {port} is taken by {_holder(port)}; the journey needs it and "
                    "this machine allows no private network namespace (unshare -rn)\n")
                sys.exit(1)


def isolate(ports):
    if os.environ.get(_MARK) == "1":
        _loopback_up()
        return
    try:
        usable = subprocess.run(["unshare", "-rn", "true"], capture_output=True).returncode == 0
    except OSError:
        usable = False
    if usable:
        os.environ[_MARK] = "1"
        sys.stdout.flush()
        sys.stderr.flush()
        os.execvp("unshare", ["unshare", "-rn", "--", sys.executable, os.path.abspath(sys.argv[0]),
                              *sys.argv[1:]])
    _check_free(ports)
