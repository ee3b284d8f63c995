"""An https provider for the benchmark that the program verifies as it would a
real one: a certificate authority made with the openssl command, a server
certificate it signs for 127.0.0.1 (RSA 2048, as many providers still use),
and a copy of the system's CA bundle with the authority added, laid over the
system's in the program's private mount namespace."""

import os
import ssl
import subprocess

from bench_error import BenchError

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def _openssl(*args, cwd):
    done = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise BenchError(f"openssl {args[0]} failed: {done.stderr.strip().splitlines()[-1:]}")


class TlsStandIn:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        run = lambda *args: _openssl(*args, cwd=folder)
        run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Ardelio Bench CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
            "server.csr", "-subj", "/CN=127.0.0.1")
        with open(os.path.join(folder, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                    "basicConstraints=critical,CA:FALSE\n")
        run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
        self.bundle = os.path.join(folder, "ca-certificates.crt")
        try:
            with open(SYSTEM_BUNDLE) as f:
                system = f.read()
        except OSError as err:
            raise BenchError(f"cannot read the system's CA bundle {SYSTEM_BUNDLE}: "
                             f"{err.strerror} (package ca-certificates)") from None
        with open(os.path.join(folder, "ca.pem")) as f:
            authority = f.read()
        with open(self.bundle, "w") as f:
            f.write(system.rstrip("\n") + "\n" + authority)

    def server_context(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.folder, "server.pem"),
                                os.path.join(self.folder, "server.key"))
        return context

    def mounts(self):
        """What the program's namespace lays over the system's files."""
        return [(self.bundle, SYSTEM_BUNDLE)]
