"""A private HTTPS release service for the updater's tests.

The test process re-runs itself inside new user, network and mount namespaces
(only loopback exists there), bind-mounts a hosts file naming the release
service's hosts as 127.0.0.1 and a trust store holding only a test CA, and
serves scripted answers on port 443. No traffic can leave the machine.
"""

import http.server
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

API = "api.github.com"
WEB = "github.com"
OBJECTS = "objects.githubusercontent.com"
ASSETS = "release-assets.githubusercontent.com"
HOSTS = (API, WEB, OBJECTS, ASSETS)
RIG_MARK = "VREL_HTTPS_RIG_INSIDE"


def enter_namespaces():
    """Re-runs this program inside private namespaces; returns only there."""
    if os.environ.get(RIG_MARK) == "1":
        return
    env = dict(os.environ, **{RIG_MARK: "1"})
    command = ["unshare", "--user", "--map-root-user", "--net", "--mount", "--propagation", "private", "--",
               sys.executable, *sys.argv]
    sys.exit(subprocess.run(command, env=env).returncode)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Authority:
    """A test CA and a server certificate it signed for the service's hosts."""

    def __init__(self, directory, name):
        self.dir = directory
        self.ca_key = os.path.join(directory, name + "-ca.key")
        self.ca_cert = os.path.join(directory, name + "-ca.pem")
        self.key = os.path.join(directory, name + "-server.key")
        self.cert = os.path.join(directory, name + "-server.pem")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", self.ca_key, "-out", self.ca_cert, "-days", "2", "-subj", "/CN=Test Release CA " + name,
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        csr = os.path.join(directory, name + "-server.csr")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", self.key,
                "-out", csr, "-subj", "/CN=" + WEB)
        ext = os.path.join(directory, name + "-ext.cnf")
        with open(ext, "w") as f:
            f.write("subjectAltName=" + ",".join("DNS:" + h for h in HOSTS) + "\n"
                    "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        openssl("x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", self.ca_key, "-CAcreateserial",
                "-out", self.cert, "-days", "2", "-extfile", ext)


def install_network(directory, trusted):
    """Loopback up, the service's hosts on 127.0.0.1 and only the test CA trusted."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    hosts = os.path.join(directory, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost " + " ".join(HOSTS) + "\n")
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)
    store = os.path.join(directory, "certs")
    os.makedirs(store)
    shutil.copy(trusted.ca_cert, os.path.join(store, "test-release-ca.pem"))
    shutil.copy(trusted.ca_cert, os.path.join(store, "ca-certificates.crt"))
    subprocess.run(["openssl", "rehash", store], check=True)
    subprocess.run(["mount", "--bind", store, "/etc/ssl/certs"], check=True)


class Route:
    """One scripted answer: a status, headers and a body (bytes, or a callable writing to the socket)."""

    def __init__(self, status=200, body=b"", headers=None):
        self.status = status
        self.body = body
        self.headers = headers or {}


class Service:
    """The scripted release service: routes keyed by (host, path with query)."""

    def __init__(self, authority):
        self.routes = {}
        self.requests = []
        self.authority = authority
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                host = (self.headers.get("Host") or "").split(":")[0]
                service.requests.append((host, self.path, dict(self.headers)))
                route = service.routes.get((host, self.path), Route(404, b"not found"))
                self.send_response(route.status)
                body = route.body
                if callable(body):
                    for key, value in route.headers.items():
                        self.send_header(key, value)
                    self.send_header("Connection", "close")
                    self.end_headers()
                    try:
                        body(self.wfile)
                    except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                        pass
                    self.close_connection = True
                    return
                headers = {"Content-Length": str(len(body))}
                headers.update(route.headers)
                for key, value in headers.items():
                    self.send_header(key, value)
                self.end_headers()
                if body:
                    try:
                        self.wfile.write(body)
                    except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                        pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def get_request(self):
                # TLS per connection, with whichever certificate the test chose; the handshake
                # runs in the connection's own thread.
                connection, address = self.socket.accept()
                return service.context.wrap_socket(connection, server_side=True,
                                                   do_handshake_on_connect=False), address

            def handle_error(self, request, client_address):
                pass

        self.use(authority)
        self.server = Server(("127.0.0.1", 443), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def use(self, authority, maximum_version=None):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(authority.cert, authority.key)
        if maximum_version is not None:
            context.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
            context.maximum_version = maximum_version
        self.context = context

    def clear(self):
        self.routes = {}
        self.requests = []

    def add(self, url, route):
        assert url.startswith("https://")
        host, _, path = url[len("https://"):].partition("/")
        self.routes[(host, "/" + path)] = route


def slow_body(chunk, pause, count):
    """A body that arrives chunk by chunk with pauses."""

    def write(stream):
        for _ in range(count):
            stream.write(chunk)
            stream.flush()
            time.sleep(pause)

    return write


def endless_body(stream):
    block = b"\0" * 65536
    while True:
        stream.write(block)


def prepare(work):
    """Certificates, network and the running service inside the namespaces."""
    trusted = Authority(work, "trusted")
    untrusted = Authority(work, "untrusted")
    install_network(work, trusted)
    # The namespace's loopback answers at once; wait only for the listener.
    service = Service(trusted)
    with socket.create_connection(("127.0.0.1", 443), timeout=5):
        pass
    return service, trusted, untrusted


def scratch_dir():
    return tempfile.mkdtemp(prefix="https-rig-", dir=os.environ.get("VREL_TEST_ROOT"))
