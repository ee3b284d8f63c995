#!/usr/bin/env python3
"""The IP-echo stand-in of the end-to-end test, alone on a free loopback port,
in a process of its own: lookup_bench's CPU time then holds only the client's
work. Prints the port on the first line of standard output and serves until
its standard input closes.

Usage: echo_server.py ADDRESS
"""

import os
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from fake_services import FakeServices, _Server  # noqa: E402


class _Unrecorded(FakeServices):
    """Answers like the echo stand-in but keeps no record of the requests."""

    def record(self, request):
        pass


def main(argv):
    if len(argv) != 2:
        print("usage: echo_server.py ADDRESS", file=sys.stderr)
        return 2
    server = _Server(("127.0.0.1", 0), _Unrecorded(echo_address=argv[1]), fixed_service="echo")
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()  # until the caller closes it or goes away
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
