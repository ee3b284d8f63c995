"""Loopback stand-ins for the services the program talks to.

- Port 80 of a loopback address of its own (127.x.y.z, chosen at start so
  that several runs can go on side by side) answers for the IP-echo service
  (checkip.dyndns.org) and the IP-information service (ip-api.com), told apart
  by the Host header. The program's /etc/hosts sends both names there.
- The dynamic-DNS provider listens on a free loopback port; dns.ini points at it.
  More providers, https ones among them, can be added once started.
- For a dual-stack line, port 80 of ::1 answers for the same two names, and
  the provider listens on ::1 too, at its own port, under the name
  PROVIDER_HOST; the hosts file gives each name both addresses. What reaches
  them is recorded as "echo6", "info6" and "provider6".

Every request is recorded, so the test can wait for the ones it expects and
count the ones it does not.
"""

import errno
import json
import socket
import random
import threading
import time
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from e2e_support import ECHO_HOST, INFO_HOST, E2EError

PROVIDER_PATH = "/nic/update?hostname=e2e.example.net"
PROVIDER_HOST = "dyndns.e2e.example"
# What the stand-ins on ::1 answer: an address the program must never adopt.
IPV6_ADDRESS = "2001:db8::7"


@dataclass
class Request:
    service: str  # "echo", "info", "provider" or "unknown"
    method: str
    path: str
    headers: dict  # names in lower case
    at: float  # time.monotonic()
    answer: str = ""  # the address an echo answer carried


class _Handler(BaseHTTPRequestHandler):
    server_version = "fake"
    sys_version = ""

    def do_GET(self):
        fakes = self.server.fakes
        service = self.server.service_for(self.headers.get("Host", ""))
        headers = {name.lower(): value for name, value in self.headers.items()}
        request = Request(service, "GET", self.path, headers, time.monotonic())
        if service == "echo" and not fakes.echo_stalled:
            request.answer = fakes.echo_address
        fakes.record(request)
        if service.endswith("6"):
            self._reply(200, "text/html" if service == "echo6" else "text/plain",
                        f"<html><body>Current IP Address: {IPV6_ADDRESS}</body></html>\r\n"
                        if service == "echo6" else f'{{"isp": "over IPv6", "ip": "{IPV6_ADDRESS}"}}'
                        if service == "info6" else f"good ipv4: {IPV6_ADDRESS}\n")
        elif service == "echo":
            if fakes.echo_stalled:
                # A service that takes the request and never answers.
                fakes.released.wait(600)
                return
            address = request.answer
            self._reply(200, "text/html",
                        "<html><head><title>Current IP Check</title></head>"
                        f"<body>Current IP Address: {address}</body></html>\r\n")
        elif service == "info":
            self._reply(200, "application/json; charset=utf-8",
                        json.dumps({"status": "success", "country": "Brasil",
                                    "isp": fakes.isp, "query": fakes.echo_address}))
        elif service.startswith("provider"):
            # A test may hold the answer back, or script the next ones.
            fakes.provider_released.wait(60)
            status, headers, body = fakes.next_provider_answer()
            self._reply(status, "text/plain", body, headers)
        else:
            self._reply(404, "text/plain", "unknown host\n")

    def _reply(self, status, content_type, body, headers=()):
        data = body.encode("utf-8")
        try:
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
        except OSError:
            pass  # the program went away mid-answer; nothing to tell

    def log_message(self, *args):
        pass


class _Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, fakes, fixed_service=None, suffix=""):
        self.fakes = fakes
        self._fixed_service = fixed_service
        self._suffix = suffix  # "6" on ::1
        if ":" in address[0]:
            self.address_family = socket.AF_INET6
        super().__init__(address, _Handler)

    def service_for(self, host_header):
        if self._fixed_service:
            return self._fixed_service
        host = host_header.rsplit(":", 1)[0].strip().lower()
        service = {ECHO_HOST: "echo", INFO_HOST: "info"}.get(host)
        return service + self._suffix if service else "unknown"


class FakeServices:
    def __init__(self, echo_address="198.51.100.7", isp="Exemplo Telecom"):
        self.echo_address = echo_address
        self.isp = isp
        self.echo_stalled = False
        self.released = threading.Event()
        self.provider_released = threading.Event()
        self.provider_released.set()
        self._provider_answers = []  # (status, headers, body) for the next requests
        self._lock = threading.Lock()
        self._requests = []
        self._servers = []

    def start(self):
        web = None
        for _ in range(50):
            address = f"127.{random.randint(1, 254)}.{random.randint(0, 255)}.{random.randint(1, 254)}"
            try:
                web = _Server((address, 80), self)
                break
            except PermissionError:
                raise E2EError(f"cannot listen on {address}:80: permission denied "
                               "(run as root)") from None
            except OSError as err:
                if err.errno != errno.EADDRINUSE:
                    raise E2EError(f"cannot listen on {address}:80: {err.strerror}") from None
        if web is None:
            raise E2EError("no free loopback address with port 80 found in 50 tries")
        self.address = address
        self._servers.append(web)
        try:
            self._servers.append(_Server(("::1", 80), self, suffix="6"))
        except OSError as err:
            raise E2EError(f"cannot listen on [::1]:80: {err.strerror}") from None
        for _ in range(50):
            provider = _Server(("127.0.0.1", 0), self, fixed_service="provider")
            port = provider.server_address[1]
            try:
                provider6 = _Server(("::1", port), self, fixed_service="provider6")
                break
            except OSError:
                provider.server_close()
        else:
            raise E2EError("no port free on both 127.0.0.1 and ::1 for the provider")
        self._servers += [provider, provider6]
        self.provider_url = f"http://127.0.0.1:{port}{PROVIDER_PATH}"
        # The same provider under a name with both addresses.
        self.provider_name_url = f"http://{PROVIDER_HOST}:{port}{PROVIDER_PATH}"
        for server in self._servers:
            self._serve(server)

    def add_provider(self, service, ssl_context=None):
        """Another provider stand-in on a free loopback port whose requests are
        recorded as `service`; with an SSL context it speaks https. Returns its
        update URL."""
        server = _Server(("127.0.0.1", 0), self, fixed_service=service)
        scheme = "http"
        if ssl_context is not None:
            server.socket = ssl_context.wrap_socket(server.socket, server_side=True)
            scheme = "https"
        self._servers.append(server)
        self._serve(server)
        return f"{scheme}://127.0.0.1:{server.server_address[1]}{PROVIDER_PATH}"

    @staticmethod
    def _serve(server):
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                         daemon=True).start()

    def hosts_text(self):
        """/etc/hosts for the program: the service names go to these stand-ins,
        each over both IPv4 and IPv6."""
        return (f"127.0.0.1\tlocalhost {PROVIDER_HOST}\n{self.address}\t{ECHO_HOST} {INFO_HOST}\n"
                f"::1\tlocalhost ip6-localhost ip6-loopback {ECHO_HOST} {INFO_HOST} "
                f"{PROVIDER_HOST}\n")

    def stop(self):
        self.released.set()
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers.clear()

    def record(self, request):
        with self._lock:
            self._requests.append(request)

    def requests(self, service=None):
        with self._lock:
            return [r for r in self._requests if service is None or r.service == service]

    def count(self, service):
        return len(self.requests(service))

    def clear(self):
        with self._lock:
            self._requests.clear()
            self._provider_answers.clear()
        self.provider_released.set()

    def script_provider(self, *answers):
        """The provider's next answers, each (status, headers, body); then the usual one."""
        with self._lock:
            self._provider_answers.extend(answers)

    def next_provider_answer(self):
        with self._lock:
            if self._provider_answers:
                return self._provider_answers.pop(0)
        return 200, (), f"good ipv4: {self.echo_address}\n"
