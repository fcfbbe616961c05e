#!/usr/bin/env python3
"""Local HTTPS servers for the release check tests.

Makes a throw-away certificate authority and server certificate for 127.0.0.1 with the
openssl command, plus a second authority the client is never told about, then serves:

  main server     trusted certificate, every route below
  second server   trusted certificate, the target of the redirect
  untrusted       certificate from the unknown authority
  plain           plain HTTP, serving the manifest (only reached through a redirect)

Prints one JSON line (ports and the trusted authority's file) once listening, and exits
when its standard input closes or after a fixed lifetime, removing its files.
"""

import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading

LIFETIME_SECONDS = 120
BODY_LIMIT = 1 << 20  # the client's limit on a response body

MANIFEST = {
    "version": "1.0.3",
    "notes": "Fixes",
    "pub_date": "2025-03-07T10:00:00Z",
    "importance": "security",
}
MANIFEST_TEXT = json.dumps(MANIFEST)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_authority(folder, name):
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, cert


def make_server_certificate(folder, name, authority):
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".pem")
    openssl("req", "-x509", "-CA", authority[1], "-CAkey", authority[0],
            "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1",
            "-addext", "basicConstraints=critical,CA:FALSE",
            "-addext", "extendedKeyUsage=serverAuth")
    return key, cert


def padded_manifest(length):
    """The manifest followed by spaces up to `length` bytes."""
    text = MANIFEST_TEXT.encode()
    return text + b" " * (length - len(text))


class Handler(http.server.BaseHTTPRequestHandler):
    second_port = 0
    plain_port = 0

    def log_message(self, *args):
        pass  # keep test output quiet

    def reply(self, status, body=b"", content_type=None, headers=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/releases/latest-json/":
            self.reply(200, MANIFEST_TEXT.encode(), "application/json")
        elif path == "/moved":
            target = "https://127.0.0.1:%d/releases/latest-json/" % Handler.second_port
            # A body of its own that must not be taken for the answer.
            self.reply(301, b'{"version":"0.0.1"}', "application/json", [("Location", target)])
        elif path == "/loop":
            self.reply(302, b"", None, [("Location", "/loop")])
        elif path.startswith("/hops/"):
            # /hops/N answers after N redirects.
            left = int(path[len("/hops/"):])
            if left == 0:
                self.reply(200, MANIFEST_TEXT.encode(), "application/json")
            else:
                self.reply(302, b"", None, [("Location", "/hops/%d" % (left - 1))])
        elif path == "/to-plain-http":
            target = "http://127.0.0.1:%d/releases/latest-json/" % Handler.plain_port
            self.reply(301, b"", None, [("Location", target)])
        elif path == "/at-limit":
            self.reply(200, padded_manifest(BODY_LIMIT), "application/json")
        elif path == "/over-limit":
            self.reply(200, padded_manifest(BODY_LIMIT + 1), "application/json")
        elif path == "/over-limit-unannounced":
            # No length in the head: only counting the body finds it too long.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            try:
                self.wfile.write(padded_manifest(4 * BODY_LIMIT))
            except (OSError, ssl.SSLError):
                pass  # the client stops reading at its limit
            self.close_connection = True
        elif path == "/stall":
            # Reads the request and never answers.
            threading.Event().wait(LIFETIME_SECONDS)
        elif path == "/stall-in-body":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(MANIFEST_TEXT.encode()[:10])
            self.wfile.flush()
            threading.Event().wait(LIFETIME_SECONDS)
        elif path == "/missing":
            self.reply(404, b"<h1>Not here</h1>", "text/html")
        elif path == "/busy":
            self.reply(503, b"", "text/plain")
        elif path == "/utf16":
            # The header names UTF-8; the byte-order mark must win.
            body = "\ufeff".encode("utf-16-le") + MANIFEST_TEXT.encode("utf-16-le")
            self.reply(200, body, "application/json; charset=utf-8")
        elif path == "/utf8-bom":
            self.reply(200, b"\xef\xbb\xbf" + MANIFEST_TEXT.encode(), "application/json")
        elif path == "/page":
            shown = json.dumps({"version": "1.0.4", "notes": "Caf\u00e9 fixes"})
            shown = shown.replace('"', "&quot;")
            page = "<!doctype html><html><body><h1>Latest</h1><pre>%s</pre></body></html>" % shown
            self.reply(200, page.encode("cp1252"), "text/html; charset=windows-1252")
        elif path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(MANIFEST_TEXT.encode()[:10])
            self.wfile.flush()
            self.close_connection = True
        else:
            self.reply(404)


def serve(certificate):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate[1], certificate[0])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    folder = tempfile.mkdtemp(prefix="lockmere-update-test-")

    def finish():
        shutil.rmtree(folder, ignore_errors=True)
        os._exit(0)

    threading.Timer(LIFETIME_SECONDS, finish).start()
    try:
        trusted = make_authority(folder, "trusted-ca")
        unknown = make_authority(folder, "unknown-ca")
        main_port = serve(make_server_certificate(folder, "server", trusted))
        Handler.second_port = serve(make_server_certificate(folder, "second", trusted))
        untrusted_port = serve(make_server_certificate(folder, "untrusted", unknown))
        Handler.plain_port = serve(None)
    except Exception as failure:  # report and stop; the test sees no ready line
        print("server set-up failed: %s" % failure, file=sys.stderr)
        finish()
    print(json.dumps({"ca_file": trusted[1], "port": main_port,
                      "untrusted_port": untrusted_port}), flush=True)
    sys.stdin.read()  # until the test closes our input or ends
    finish()


if __name__ == "__main__":
    main()
