#!/usr/bin/env python3
"""A stand-in for the service's cookie handling: POST /set answers with a refresh cookie the way the
service must send it to app://app over plain http (value `v` of the query, default r3fr35h, so a
later /set rotates it the way the service does); GET /check reports the cookie it received, and with
`who` in the query also appends "WHO COOKIE" to the log file given as the second argument.
Usage: cookie_server.py PORT [LOG]"""
import errno
import json
import sys
import time
from http.server import BaseHTTPRequestHandler, HTTPServer
from urllib.parse import parse_qs, urlsplit

log_path = sys.argv[2] if len(sys.argv) > 2 else None


class Handler(BaseHTTPRequestHandler):
    def cors(self):
        self.send_header("Access-Control-Allow-Origin", "app://app")
        self.send_header("Access-Control-Allow-Credentials", "true")
        self.send_header("Access-Control-Allow-Methods", "GET, POST")

    def reply(self, body, cookie=None):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.cors()
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def query(self, name, default=None):
        return parse_qs(urlsplit(self.path).query).get(name, [default])[0]

    def do_OPTIONS(self):
        self.send_response(204)
        self.cors()
        self.end_headers()

    def do_POST(self):
        value = self.query("v", "r3fr35h")
        self.reply({"ok": True}, f"refresh={value}; HttpOnly; Path=/; Max-Age=3600; SameSite=None")

    def do_GET(self):
        cookie = self.headers.get("Cookie")
        who = self.query("who")
        if who and log_path:
            with open(log_path, "a") as out:
                out.write(f"{who} {cookie}\n")
        self.reply({"cookie": cookie})

    def log_message(self, *args):
        pass


# The port may still be held for a while by the end of an earlier connection that was given it
# (TIME_WAIT lasts 60 s): that is waited out.
give_up = time.monotonic() + 75
while True:
    try:
        server = HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
        break
    except OSError as error:
        if error.errno != errno.EADDRINUSE or time.monotonic() > give_up:
            raise
        time.sleep(0.25)
server.serve_forever()
