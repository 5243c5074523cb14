#!/usr/bin/env python3
"""A stand-in for the service's cookie handling: /set answers with a refresh cookie the way the
service must send it to app://app over plain http, /check reports the cookie it received."""
import json
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer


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

    def do_OPTIONS(self):
        self.send_response(204)
        self.cors()
        self.end_headers()

    def do_POST(self):
        self.reply({"ok": True}, "refresh=r3fr35h; HttpOnly; Path=/; Max-Age=3600; SameSite=None")

    def do_GET(self):
        self.reply({"cookie": self.headers.get("Cookie")})

    def log_message(self, *args):
        pass


HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
