#!/usr/bin/env python3
"""Serves a repository on 127.0.0.1, as a static host does, and runs a
command once, after it has served a file of the given name for the Nth
time (N is 1 unless NAME:N is given; 0 for never) and before it answers
the next request: a client then reads one state's index and the next
state's other files, as in the middle of an upload.

usage: mid_update_server.py DIR NAME[:N] PORTFILE COMMAND...
(the port it listens on goes to PORTFILE; requests and the command's
output to stderr)
"""
import functools
import http.server
import subprocess
import sys

directory, trigger, portfile, command = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
trigger, _, times = trigger.partition(":")
times = int(times or 1)
served = 0
pending = False


class Handler(http.server.SimpleHTTPRequestHandler):
    def handle_one_request(self):
        global pending, served
        super().handle_one_request()
        if getattr(self, "path", "").split("?")[0].endswith("/" + trigger):
            served += 1
            pending = served == times

    def send_head(self):
        global pending
        if pending:
            pending = False
            subprocess.run(command, stdout=sys.stderr, check=True)
        return super().send_head()

    def log_message(self, format, *args):
        sys.stderr.write("%s\n" % (format % args))


server = http.server.HTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=directory))
with open(portfile, "w") as f:
    f.write(f"{server.server_address[1]}\n")
server.serve_forever()
