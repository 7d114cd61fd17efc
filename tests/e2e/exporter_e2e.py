#!/usr/bin/python3
"""voltrim-probe --listen on the simulated fleet, from outside, on the loopback interface.

Usage: exporter_e2e.py BIN_DIR

1. Plain HTTP: /metrics with a series per card and the exporter's own series, HEAD, gzip, the
   index page and 404; a table of hostile requests over raw sockets, each answered with its
   error code or a closed connection (those that never finish a request are cut by the
   server, in parallel with the rest); 1,000 connections opened and closed; 64 idle
   connections, and the 65th closed unanswered; then a scrape that still succeeds. SIGHUP
   without a web config ends it with status 0.
2. TLS with basic auth from a web config (certificates made here): 401 with WWW-Authenticate
   and nothing of the metrics without or with wrong credentials, the metrics with the right
   ones, nothing over plain HTTP. SIGHUP re-reads the file (a client certificate becomes
   required); a broken file leaves the settings as they were. A second exporter on the same
   port: one line, status 1. SIGTERM ends it with status 0 and the port closed.
3. Socket activation (where systemd-socket-activate is installed): it serves on the socket
   passed to it, not on the address of --listen.
4. An empty host listens on IPv4 and IPv6 alike (where the host has IPv6), "[::1]" on IPv6
   alone.
5. voltrim itself on this machine's cards: whatever it finds, every scrape is answered 200,
   and its count of failed collections agrees with what it told on standard error (a machine
   without a B70 fails every collection, and is still up). It serves from the very process
   started as voltrim, replaced by voltrim-net with voltrim's command line. SIGINT ends it with
   status 0.
"""
import gzip
import http.client
import os
import re
import shutil
import signal
import socket
import ssl
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exporter_support import Exporter, fail, free_port, make_certificates, write_web_config  # noqa: E402

CARDS = 3
METRICS_TYPE = "text/plain; version=0.0.4; charset=utf-8"
HOST = "Host: x\r\n"
CLOSE = "Connection: close\r\n"


def request(method, path, extra=""):
    return f"{method} {path} HTTP/1.1\r\n{HOST}{extra}\r\n".encode()


def statuses(data):
    """The status of each response in data, in order, skipping their bodies."""
    found = []
    while True:
        head, sep, rest = data.partition(b"\r\n\r\n")
        m = re.match(rb"HTTP/1\.[01] (\d{3}) ", head)
        if not sep or not m:
            return found
        found.append(int(m.group(1)))
        length = re.search(rb"(?im)^content-length: *(\d+)", head)
        data = rest[int(length.group(1)) if length else 0:]


def exchange(port, chunks, gap=0.0, limit=30.0):
    """Sends the chunks (gap seconds apart) and reads until the server ends the connection;
    returns what came back, or None when the server keeps it longer than limit seconds."""
    with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
        got, ended = b"", threading.Event()

        def read():
            nonlocal got
            try:
                while data := s.recv(65536):
                    got += data
            except OSError:
                pass  # reset: the server closed with our bytes unread
            ended.set()

        reader = threading.Thread(target=read)
        reader.start()
        try:
            for chunk in chunks:
                if ended.wait(gap):
                    break
                s.sendall(chunk)
        except OSError:
            pass
        if not ended.wait(limit):
            s.shutdown(socket.SHUT_RDWR)
            reader.join()
            return None
        reader.join()
        return got


# name, what is sent (a list of chunks), the gap between chunks, the statuses that may come
# back, and whether only the server's deadline ends it.
HOSTILE = [
    ("bad method", [request("BREW", "/metrics")], 0, [[405]], False),
    ("POST", [request("POST", "/metrics", "Content-Length: 3\r\n") + b"a=b"], 0, [[405]], False),
    ("a body", [request("GET", "/metrics", "Content-Length: 5\r\n") + b"hello"], 0, [[413]],
     False),
    ("a chunked body", [request("GET", "/metrics", "Transfer-Encoding: chunked\r\n") +
                        b"5\r\nhello\r\n0\r\n\r\n"], 0, [[413]], False),
    ("a 9 KiB header", [request("GET", "/metrics", "X-Pad: " + "a" * 9000 + "\r\n")], 0,
     [[431]], False),
    # Beyond the connection's memory it is refused before it is read whole: the 431 may be
    # lost in the reset of the unread rest.
    ("a 64 KiB header", [request("GET", "/metrics", "X-Pad: " + "a" * 65536 + "\r\n")], 0,
     [[431], []], False),
    ("path with ..", [request("GET", "/../metrics", CLOSE)], 0, [[404]], False),
    ("path with .. inside", [request("GET", "/metrics/../metrics", CLOSE)], 0, [[404]], False),
    ("escaped path", [request("GET", "/%6detrics", CLOSE)], 0, [[404]], False),
    ("escaped NUL", [request("GET", "/metrics%00", CLOSE)], 0, [[404]], False),
    ("bad escape", [request("GET", "/%zz", CLOSE)], 0, [[404]], False),
    ("HTTP/0.9", [b"GET /metrics\r\n\r\n"], 0, [[400]], False),
    ("HTTP/2 preface", [b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"], 0, [[505], [400]], False),
    ("pipelined", [request("GET", "/") + request("GET", "/nope") + request("GET", "/", CLOSE)],
     0, [[200, 404, 200]], False),
    # Never a whole request: cut by the server's deadline, long before the client gives up.
    ("header without end", [request("GET", "/metrics")[:-2]] + [b"X"] * 15, 2.0, [[]], True),
    ("HTTP/0.9 line alone", [b"GET /metrics\r\n"], 0, [[], [400]], True),
    ("binary", [b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03"], 0, [[], [400]], True),
]


def check_connection_storm(port):
    for _ in range(1000):
        with socket.create_connection(("127.0.0.1", port), timeout=10):
            pass
    print("OK: 1,000 connections opened and closed")


def check_hostile(port):
    """Runs the table. The requests that only the server's deadline ends run on threads of
    their own, held open through the others and then through a storm of 1,000 connections;
    the storm comes after the others, so that it fills no place they need."""
    results = {}

    def run(name, chunks, gap):
        got = exchange(port, chunks, gap)
        results[name] = "kept open" if got is None else statuses(got)

    slow = [threading.Thread(target=run, args=(name, chunks, gap))
            for name, chunks, gap, _, cut in HOSTILE if cut]
    for t in slow:
        t.start()
    for name, chunks, gap, _, cut in HOSTILE:
        if not cut:
            run(name, chunks, gap)
    check_connection_storm(port)
    for t in slow:
        t.join()
    problems = [f"{name}: got the statuses {results.get(name)}, want one of {allowed}"
                for name, _, _, allowed, _ in HOSTILE if results.get(name) not in allowed]
    if problems:
        fail("; ".join(problems))
    print(f"OK: {len(HOSTILE)} hostile requests answered with their errors or cut")


def get(port, path="/metrics", method="GET", headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request(method, path, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, dict(resp.getheaders()), resp.read()
    finally:
        conn.close()


def check_metrics_body(body, where):
    text = body.decode()
    power = re.findall(r'^b70_gpu_power_milliwatts\{gpu="(\d+)",', text, re.M)
    if power != [str(i) for i in range(CARDS)]:
        fail(f"{where}: power series of the cards {power}")
    for family in ("b70_exporter_build_info", "b70_exporter_scrape_duration_seconds",
                   "b70_exporter_collections_total", "b70_exporter_collection_errors_total",
                   "b70_exporter_last_success_timestamp_seconds"):
        if not re.search(rf"^{family}(\{{[^}}]*\}})? \S+$", text, re.M):
            fail(f"{where}: no {family}")
    if not re.search(r"^b70_exporter_collection_errors_total 0$", text, re.M):
        fail(f"{where}: collections of the simulated fleet failed")


def check_basics(port):
    status, headers, body = get(port)
    if status != 200 or headers.get("Content-Type") != METRICS_TYPE:
        fail(f"GET /metrics: {status} {headers}")
    check_metrics_body(body, "GET /metrics")
    status, headers, head_body = get(port, method="HEAD")
    if status != 200 or head_body or int(headers.get("Content-Length", "0")) < 1000:
        fail(f"HEAD /metrics: {status} {headers} {head_body[:100]!r}")
    status, headers, zipped = get(port, headers={"Accept-Encoding": "gzip"})
    if status != 200 or headers.get("Content-Encoding") != "gzip":
        fail(f"GET /metrics with gzip: {status} {headers}")
    check_metrics_body(gzip.decompress(zipped), "GET /metrics with gzip")
    status, headers, page = get(port, "/")
    if status != 200 or b'href="/metrics"' not in page:
        fail(f"GET /: {status} {page!r}")
    status, _, _ = get(port, "/metric")
    if status != 404:
        fail(f"GET /metric: {status}")
    print("OK: /metrics (GET, HEAD, gzip), / and 404")


def check_connection_limit(port):
    idle = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(64)]
    try:
        # Accepted after the 64 (the backlog is first come, first served), so refused.
        got = exchange(port, [request("GET", "/metrics", CLOSE)], limit=10)
        if got is None or got:
            fail(f"the 65th connection was answered: {got[:80]!r}")
    finally:
        for s in idle:
            s.close()
    print("OK: the 65th connection is closed unanswered")


def scrape_eventually(port, attempts=50):
    """A scrape, retried while the server is still letting go of closed connections."""
    for _ in range(attempts):
        try:
            status, _, body = get(port)
            if status == 200:
                return body
        except (OSError, http.client.HTTPException):
            pass
        time.sleep(0.1)
    fail("no scrape succeeded after the hostile requests")


def plain(bin_dir):
    port = free_port()
    exporter = Exporter(bin_dir, f"127.0.0.1:{port}", cards=CARDS)
    try:
        line = exporter.wait_serving()
        if f"serving http on 127.0.0.1:{port}" not in line:
            fail(f"serving line {line!r}")
        check_basics(port)
        check_hostile(port)
        check_connection_limit(port)
        check_metrics_body(scrape_eventually(port), "the scrape after the hostile requests")
        # Connections that stay open, idle or halfway through a request, do not hold up a stop.
        held = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(2)]
        held[1].sendall(request("GET", "/metrics")[:-2])
        get(port)  # both accepted by now: the backlog is first come, first served
        exporter.signal(signal.SIGHUP)  # no web config to re-read: a stop
        status = exporter.wait_end(timeout=5)
        ends = [s.recv(1) for s in held]
        for s in held:
            s.close()
        if status != 0 or ends != [b"", b""]:
            fail(f"SIGHUP without a web config: status {status}, held connections got {ends}")
        print("OK: SIGHUP without a web config ends it with status 0, open connections cut")
    finally:
        exporter.stop()


def https_get(port, context, auth=None):
    conn = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=10)
    try:
        headers = {}
        if auth:
            import base64
            headers["Authorization"] = "Basic " + base64.b64encode(auth.encode()).decode()
        conn.request("GET", "/metrics", headers=headers)
        resp = conn.getresponse()
        return resp.status, dict(resp.getheaders()), resp.read()
    finally:
        conn.close()


def refused(port, context, auth):
    try:
        status, _, _ = https_get(port, context, auth)
        return status != 200
    except (OSError, http.client.HTTPException):
        return True


def tls(bin_dir, work):
    make_certificates(work)
    config = os.path.join(work, "web.yml")
    write_web_config(config, {"alice": "hunter2"})
    port = free_port()
    exporter = Exporter(bin_dir, f"127.0.0.1:{port}", ["--web-config", config], cards=CARDS)
    try:
        exporter.wait_serving()
        ca = ssl.create_default_context(cafile=os.path.join(work, "ca.pem"))
        for auth in (None, "alice:hunter3", "bob:hunter2"):
            status, headers, body = https_get(port, ca, auth)
            if (status != 401 or headers.get("WWW-Authenticate") != 'Basic realm="voltrim"'
                    or b"b70_" in body):
                fail(f"credentials {auth}: {status} {headers} {body[:80]!r}")
        status, _, body = https_get(port, ca, "alice:hunter2")
        if status != 200:
            fail(f"the right credentials: {status}")
        check_metrics_body(body, "GET /metrics over TLS")
        if b"200 OK" in (exchange(port, [request("GET", "/metrics", CLOSE)]) or b""):
            fail("metrics over plain HTTP on the TLS port")
        print("OK: TLS with basic auth: 401 without the right credentials, 200 with them")

        # SIGHUP re-reads the file: now a client certificate is required.
        write_web_config(config, {"alice": "hunter2"}, client_ca="ca.pem")
        exporter.signal(signal.SIGHUP)
        exporter.wait_line("web config reloaded")
        with_cert = ssl.create_default_context(cafile=os.path.join(work, "ca.pem"))
        with_cert.load_cert_chain(os.path.join(work, "client.pem"), os.path.join(work, "client.key"))
        if not refused(port, ca, "alice:hunter2"):
            fail("no client certificate, and still the metrics after the reload")
        if https_get(port, with_cert, "alice:hunter2")[0] != 200:
            fail("a client certificate signed by the CA is refused")
        with open(config, "w", encoding="utf-8") as f:
            f.write("tls_server_config: [\n")
        exporter.signal(signal.SIGHUP)
        exporter.wait_line("keeping the previous settings")
        if https_get(port, with_cert, "alice:hunter2")[0] != 200:
            fail("a broken web config on SIGHUP changed the settings")
        print("OK: SIGHUP re-reads the web config, and keeps it when the file is broken")

        second = Exporter(bin_dir, f"127.0.0.1:{port}")
        line = second.wait_line("cannot listen")
        status = second.wait_end()
        want = f'voltrim-probe: cannot listen on "127.0.0.1:{port}": Address already in use'
        if status != 1 or line != want:
            fail(f"a port in use: status {status}, {line!r}")
        print("OK: a port in use is one line and status 1")

        exporter.signal(signal.SIGTERM)
        status = exporter.wait_end()
        if status != 0:
            fail(f"SIGTERM: status {status}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
            fail("the port still takes connections after the stop")
        except ConnectionRefusedError:
            pass
        print("OK: SIGTERM ends it with status 0 and the port closed")
    finally:
        exporter.stop()


def socket_activation(bin_dir):
    tool = shutil.which("systemd-socket-activate")
    if not tool:
        print("SKIP: socket activation: systemd-socket-activate is not installed")
        return
    port = free_port()
    argv = [tool, "-l", f"127.0.0.1:{port}", "-E", "VOLTRIM_PROBE_SOURCE=sim",
            "-E", f"VOLTRIM_PROBE_SIM_CARDS={CARDS}", os.path.join(bin_dir, "voltrim-probe"),
            "--listen", "127.0.0.1:1"]
    exporter = Exporter(bin_dir, None, argv=argv)
    try:
        # The tool holds the socket and starts the program at the first connection.
        exporter.wait_line("Listening on")
        status, _, body = get(port)
        line = exporter.wait_serving()
        if status != 200 or f"serving http on 127.0.0.1:{port}" not in line:
            fail(f"socket activation: {status}, {line!r}")
        check_metrics_body(body, "socket activation")
        exporter.signal(signal.SIGTERM)
        if exporter.wait_end() != 0:
            fail("socket activation: SIGTERM did not end it with status 0")
        print("OK: socket activation serves on the socket passed")
    finally:
        exporter.stop()


def has_ipv6():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def reachable(host, port):
    try:
        conn = http.client.HTTPConnection(host, port, timeout=5)
        conn.request("GET", "/metrics")
        return conn.getresponse().status == 200
    except OSError:
        return False


def address_forms(bin_dir):
    if not has_ipv6():
        print("SKIP: address forms: no IPv6 on this host")
        return
    for listen, v4, v6 in ((":{}", True, True), ("[::1]:{}", False, True)):
        port = free_port()
        exporter = Exporter(bin_dir, listen.format(port))
        try:
            exporter.wait_serving()
            got = (reachable("127.0.0.1", port), reachable("::1", port))
            if got != (v4, v6):
                fail(f"--listen {listen.format(port)}: reached over (IPv4, IPv6) {got}")
        finally:
            exporter.stop()
    print("OK: an empty host listens on IPv4 and IPv6, [::1] on IPv6 alone")


def native(bin_dir):
    port = free_port()
    argv = [os.path.join(bin_dir, "voltrim"), "--listen", f"127.0.0.1:{port}"]
    exporter = Exporter(bin_dir, None, argv=argv)
    try:
        exporter.wait_serving()
        # voltrim replaced itself: the pid a supervisor knows is the server's.
        pid = exporter.proc.pid
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read().split(b"\0")[:-1]
        exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
        if exe != "voltrim-net" or cmdline[1:] != [b"voltrim", b"--listen", argv[2].encode()]:
            fail(f"voltrim --listen serves from {exe} {cmdline}")
        status, _, body = get(port)
        errors = re.search(rb"^b70_exporter_collection_errors_total (\d+)$", body, re.M)
        told = any(line and line.startswith("voltrim: collection: ") for line in exporter.lines)
        if status != 200 or not errors or (int(errors.group(1)) > 0) != told:
            fail(f"voltrim --listen: {status}, errors {errors and errors.group(1)}, "
                 f"standard error {exporter.lines}")
        exporter.signal(signal.SIGINT)
        if exporter.wait_end() != 0:
            fail("voltrim --listen: SIGINT did not end it with status 0")
        print(f"OK: voltrim --listen on this machine answers with {int(errors.group(1))} "
              "failed collections, as it told; SIGINT ends it")
    finally:
        exporter.stop()


def main():
    bin_dir = sys.argv[1]
    if not shutil.which("openssl"):
        print("SKIP: openssl is not installed (scripts/install-deps installs it)")
        return 77
    work = tempfile.mkdtemp(prefix="voltrim-exporter-e2e-")
    try:
        plain(bin_dir)
        tls(bin_dir, work)
        socket_activation(bin_dir)
        address_forms(bin_dir)
        native(bin_dir)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
