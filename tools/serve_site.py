#!/usr/bin/env python3
"""Serves the page edition's site folder over HTTP: each file with its type, and, to a browser that
takes gzip, the precompressed copy beside it (NAME.gz, made by the build) with Content-Encoding:
gzip and Vary: Accept-Encoding. Every answer is revalidated (no-cache): the site's service worker
keeps it for offline play, and a new build is seen at once.

Usage: serve_site.py [--bind ADDRESS] [--port PORT] SITE_FOLDER"""

import argparse
import email.utils
import functools
import http.server
import os
import sys

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
         ".svg": "image/svg+xml", ".png": "image/png", ".json": "application/json",
         ".gz": "application/gzip"}


def takes_gzip(header):
    """Whether an Accept-Encoding header takes gzip (not refused with q=0)."""
    for part in (header or "").split(","):
        fields = [f.strip() for f in part.split(";")]
        if fields[0].lower() not in ("gzip", "*"):
            continue
        for field in fields[1:]:
            name, _, value = field.partition("=")
            if name.strip().lower() == "q":
                try:
                    return float(value) > 0
                except ValueError:
                    return False
        return True
    return False


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """GET and HEAD of the site's files, the precompressed copy where there is one."""

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?", 1)[0].endswith("/"):
                return super().send_head()  # the redirect to the folder's address
            path = os.path.join(path, "index.html")
        kind = TYPES.get(os.path.splitext(path)[1].lower())
        if kind is None or not os.path.isfile(path):
            self.send_error(404, "No such file")
            return None
        sent = path
        packed = path + ".gz"
        compressed = (not path.endswith(".gz") and os.path.isfile(packed) and
                      takes_gzip(self.headers.get("Accept-Encoding")))
        if compressed:
            sent = packed
        try:
            source = open(sent, "rb")
        except OSError:
            self.send_error(404, "No such file")
            return None
        status = os.fstat(source.fileno())
        modified = email.utils.formatdate(os.stat(path).st_mtime, usegmt=True)
        tag = '"%x-%x%s"' % (status.st_mtime_ns, status.st_size, "-gz" if compressed else "")
        if self.headers.get("If-None-Match") == tag:
            source.close()
            self.send_response(304)
            self.send_header("ETag", tag)
            self.send_header("Vary", "Accept-Encoding")
            self.end_headers()
            return None
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(status.st_size))
        if compressed:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Last-Modified", modified)
        self.send_header("ETag", tag)
        self.send_header("Cache-Control", "no-cache")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.end_headers()
        return source


class QuietSiteHandler(SiteHandler):
    def log_message(self, *args):
        pass


def handler_for(folder, quiet=False):
    return functools.partial(QuietSiteHandler if quiet else SiteHandler, directory=folder)


def main():
    parser = argparse.ArgumentParser(description="Serves the page edition's site.")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8437)
    parser.add_argument("folder")
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.folder, "index.html")):
        sys.exit("serve_site.py: %s has no index.html (make web builds it)" % options.folder)
    server = http.server.ThreadingHTTPServer((options.bind, options.port),
                                             handler_for(options.folder))
    print("Marzabelquintor: http://%s:%d/" % (options.bind, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
