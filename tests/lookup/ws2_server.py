#!/usr/bin/env python3
"""A stand-in for the MusicBrainz web service, for the lookup's tests.

Usage: ws2_server.py MODE LOG
  MODE is a fixture's path (answered with 200, "@DISCID@" replaced by the
  disc id of the request), "404" or "503" (an error answer), or "silent"
  (accepts connections and never answers). Every request's line and its
  User-Agent are appended to LOG. Prints the port it listens on, then serves
  until it is killed.
"""
import http.server
import re
import socket
import sys

mode, log_path = sys.argv[1], sys.argv[2]


def silent():
    listener = socket.create_server(("127.0.0.1", 0))
    print(listener.getsockname()[1], flush=True)
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # never read, never answered


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(f"{self.path}\tUser-Agent: {self.headers.get('User-Agent', '')}\n")
        match = re.match(r"^/ws/2/discid/([^/?]+)", self.path)
        if mode in ("404", "503") or not match:
            code = 404 if mode == "404" or not match else 503
            body = b'<?xml version="1.0" encoding="UTF-8"?><error><text>Not Found</text></error>'
        else:
            code = 200
            with open(mode, "rb") as fixture:
                body = fixture.read().replace(b"@DISCID@", match.group(1).encode())
        self.send_response(code)
        self.send_header("Content-Type", "application/xml; charset=UTF-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


if mode == "silent":
    silent()
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
