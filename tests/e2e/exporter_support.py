"""Helpers of the exporter's end-to-end tests: starting voltrim-probe --listen on the simulated
fleet and waiting for it to serve, and the certificates and web configuration of a TLS setup
with basic auth, made here with openssl and bcrypt."""
import os
import socket
import subprocess
import sys
import threading
import time


def fail(message):
    sys.exit(f"FAIL: {message}")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def clean_env(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VOLTRIM_")}
    env.update(extra)
    return env


class Exporter:
    """voltrim-probe --listen ADDRESS [ARGS] on the simulated fleet (or argv, a command that
    runs it), its standard error read line by line as it comes."""

    def __init__(self, bin_dir, address, args=(), cards=2, env=None, argv=None):
        self.lines = []
        self._cond = threading.Condition()
        argv = argv or [os.path.join(bin_dir, "voltrim-probe"), "--listen", address, *args]
        extra = {"VOLTRIM_PROBE_SOURCE": "sim", "VOLTRIM_PROBE_SIM_CARDS": str(cards),
                 "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}
        extra.update(env or {})
        self.proc = subprocess.Popen(argv, env=clean_env(extra), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stderr:
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self.lines.append(None)  # the end of standard error
            self._cond.notify_all()

    def wait_line(self, text, timeout=20):
        """The first line of standard error that contains text, or fail."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines:
                    if line is not None and text in line:
                        self.lines.remove(line)
                        return line
                if None in self.lines or time.monotonic() > deadline:
                    fail(f"no line with {text!r} on standard error; got {self.lines}")
                self._cond.wait(timeout=max(0.0, deadline - time.monotonic()))

    def wait_serving(self):
        return self.wait_line("serving ")

    def signal(self, sig):
        os.kill(self.proc.pid, sig)

    def wait_end(self, timeout=10):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            fail(f"the exporter did not end within {timeout} s")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(work):
    """A CA, a server certificate for 127.0.0.1 and localhost, and a client certificate, all
    signed by the CA: ca.pem, server.pem, server.key, client.pem, client.key in work."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=voltrim test CA", cwd=work)
    for name, ext in (("server", "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost"),
                      ("client", "extendedKeyUsage=clientAuth")):
        openssl("req", *ec, "-keyout", f"{name}.key", "-out", f"{name}.csr",
                "-subj", f"/CN=voltrim test {name}", cwd=work)
        with open(os.path.join(work, f"{name}.ext"), "w", encoding="utf-8") as f:
            f.write(ext + "\n")
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", f"{name}.pem", "-days", "2",
                "-extfile", f"{name}.ext", cwd=work)


def bcrypt_hash(password):
    import bcrypt  # python3-bcrypt, from scripts/install-deps
    return bcrypt.hashpw(password.encode(), bcrypt.gensalt(rounds=4)).decode()


def write_web_config(path, users, client_ca=None):
    """TLS with the server certificate beside path (relative names, as operators write them),
    basic auth for users (name to password), and a required client certificate signed by
    client_ca when given."""
    lines = ["tls_server_config:", "  cert_file: server.pem", "  key_file: server.key"]
    if client_ca:
        lines += [f"  client_ca_file: {client_ca}",
                  "  client_auth_type: RequireAndVerifyClientCert"]
    lines.append("basic_auth_users:")
    lines += [f"  {user}: {bcrypt_hash(pw)}" for user, pw in users.items()]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
