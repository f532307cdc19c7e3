#!/usr/bin/env python3
"""A scriptable HTTP(S) test server: `server.py CONFIG.json`. It binds every listener of the config,
prints one JSON line {"ready": true, "ports": [...]} on standard output and serves until it is killed.
Every connection, handshake and request is appended as one JSON line to the config's "events" file.

Config (see README.md for the whole list):
{
  "events": "/tmp/x/events.jsonl",
  "listeners": [
    {"address": "198.18.0.1", "port": 443, "tls": true, "cert": "/path/server",  # .pem and .key
     "mode": "http",          # http | silent | close | plain-reply
     "reply": "HTTP/1.1 200 OK\\r\\n\\r\\n",   # what plain-reply sends at once, before any TLS
     "refuse_sni": ["localhost"],              # fail the handshake for these server names
     "routes": {"/path": {...behaviour...}, "*": {...}}}
  ]
}
Behaviour of a route (all optional): status, reason, headers ([[name, value], ...] or {name: value}), body (text),
body_size (that many pattern bytes), body_file (a file's bytes), chunked, content_length (a number
to announce instead of the true one, or false for none), interim (that many "100 Continue" first),
interim_status, header_pad (one X-Pad header of that many bytes), chunk_size and delay (send the body
in pieces with a pause in seconds between them), drop_after (close the connection abruptly after
that many body bytes), never_answer (read the request, then wait in silence), echo (the body is the
raw request as received), ignore_close (after the response, neither close nor answer close_notify
for that many seconds).
"""
import errno
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time

events_lock = threading.Lock()
events_path = None
PATTERN = bytes(range(256)) * 256  # 64 KiB block that a body_size body repeats


def note(**event):
    event["time"] = time.time()
    line = json.dumps(event) + "\n"
    with events_lock:
        with open(events_path, "a") as f:
            f.write(line)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
        if len(data) > 1 << 20:
            return None
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, target, version = (lines[0].split(" ", 2) + ["", ""])[:3]
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append([name, value.strip()])
    length = next((int(v) for n, v in headers if n.lower() == "content-length"), 0)
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return {"method": method, "target": target, "version": version, "headers": headers,
            "head": head.decode("latin-1"), "body": rest.decode("latin-1"), "raw": data}


def body_source(route, request):
    """An iterator of body pieces and the body's total length."""
    if route.get("echo"):
        raw = request["raw"]
        return iter([raw]), len(raw)
    if "body_file" in route:
        path = route["body_file"]
        size = os.path.getsize(path)

        def pieces():
            with open(path, "rb") as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        return
                    yield block
        return pieces(), size
    if "body_size" in route:
        size = int(route["body_size"])

        def pieces():
            left = size
            while left > 0:
                block = PATTERN[:min(left, len(PATTERN))]
                left -= len(block)
                yield block
        return pieces(), size
    body = route.get("body", "").encode("utf-8")
    return iter([body]), len(body)


def rechunk(pieces, size):
    for piece in pieces:
        for at in range(0, len(piece), size):
            yield piece[at:at + size]


def respond(conn, route, request):
    for _ in range(int(route.get("interim", 0))):
        conn.sendall(b"HTTP/1.1 %d Continue\r\n\r\n" % int(route.get("interim_status", 100)))
    status = int(route.get("status", 200))
    reason = route.get("reason", "OK" if status == 200 else "Status")
    pieces, length = body_source(route, request)
    head = "HTTP/1.1 %d %s\r\n" % (status, reason)
    extra = route.get("headers", [])
    for name, value in (extra.items() if isinstance(extra, dict) else extra):
        head += "%s: %s\r\n" % (name, value)
    if route.get("header_pad"):
        head += "X-Pad: %s\r\n" % ("p" * int(route["header_pad"]))
    chunked = route.get("chunked", False)
    announced = route.get("content_length", True)
    if chunked:
        head += "Transfer-Encoding: chunked\r\n"
    elif announced is True:
        head += "Content-Length: %d\r\n" % length
    elif announced is not False:
        head += "Content-Length: %d\r\n" % int(announced)
    head += "Connection: close\r\n\r\n"
    # The head goes out with the first piece of the body, in one write: a head sent on its own holds
    # the body back for the client's delayed acknowledgement (40 ms), for curl as for the program.
    prefix = head.encode("latin-1")
    if "chunk_size" in route:
        pieces = rechunk(pieces, int(route["chunk_size"]))
    delay = float(route.get("delay", 0))
    drop_after = route.get("drop_after")
    sent = 0
    for piece in pieces:
        if drop_after is not None and sent + len(piece) >= int(drop_after):
            piece = piece[:int(drop_after) - sent]
            send_body(conn, prefix, piece, chunked)
            return "dropped"
        send_body(conn, prefix, piece, chunked)
        prefix = b""
        sent += len(piece)
        if delay:
            time.sleep(delay)
    send_body(conn, prefix, b"", chunked, last=chunked)
    return "sent"


def send_body(conn, prefix, piece, chunked, last=False):
    """One write of what is still to go before the piece, the piece (framed as a chunk when chunked)
    and, last, the end of a chunked body."""
    data = prefix
    if piece:
        data += b"%x\r\n" % len(piece) + piece + b"\r\n" if chunked else piece
    if last:
        data += b"0\r\n\r\n"
    if data:
        conn.sendall(data)


def abrupt_close(raw):
    # RST-free but without TLS close_notify: the peer sees the stream end in the middle.
    try:
        raw.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    raw.close()


def close_tls(conn):
    """Ends TLS politely when the peer lets us, within two seconds; a peer that is gone is no error."""
    if isinstance(conn, ssl.SSLSocket):
        try:
            conn.settimeout(2)
            conn.unwrap()
        except (OSError, ssl.SSLError):
            pass


def serve_http(index, listener, conn, raw, sni):
    request = read_request(conn)
    if request is None:
        note(event="no_request", listener=index, sni=sni)
        return
    routes = listener.get("routes", {})
    path = request["target"].split("?", 1)[0]
    route = routes.get(request["target"], routes.get(path, routes.get("*", {})))
    note(event="request", listener=index, sni=sni, method=request["method"], target=request["target"],
         headers=request["headers"], head=request["head"], body=request["body"])
    if route.get("never_answer"):
        time.sleep(3600)
        return
    outcome = respond(conn, route, request)
    if outcome == "dropped":
        abrupt_close(raw)
        return
    if route.get("ignore_close"):
        time.sleep(float(route["ignore_close"]))
        return
    close_tls(conn)


def handle(index, listener, contexts, raw, peer):
    note(event="accept", listener=index, peer=peer[0])
    mode = listener.get("mode", "http")
    try:
        if mode == "silent":
            time.sleep(3600)
            return
        if mode == "close":
            return
        if mode == "plain-reply":
            raw.settimeout(5)
            try:
                raw.recv(65536)  # the client's hello, answered the way a plain web server would
            except OSError:
                pass
            raw.sendall(listener.get("reply", "").encode("latin-1"))
            return
        conn, sni = raw, None
        if listener.get("tls", True):
            seen = {"listener": index}
            conn = contexts[0].wrap_socket(raw, server_side=True, do_handshake_on_connect=False)
            contexts[1][id(conn)] = seen
            try:
                conn.do_handshake()
            except (OSError, ssl.SSLError) as error:
                if not seen.get("noted"):
                    note(event="handshake_failed", listener=index, sni=seen.get("sni"), error=str(error))
                return
            contexts[1].pop(id(conn), None)
            sni = seen.get("sni")
            note(event="handshake", listener=index, sni=sni, version=conn.version())
        serve_http(index, listener, conn, raw, sni)
    except (OSError, ssl.SSLError) as error:
        note(event="connection_error", listener=index, error=str(error))
    finally:
        try:
            raw.close()
        except OSError:
            pass


def make_contexts(listener):
    if not listener.get("tls", True) or listener.get("mode", "http") != "http":
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if "min_version" in listener:
        context.minimum_version = ssl.TLSVersion[listener["min_version"]]
    if "max_version" in listener:
        context.maximum_version = ssl.TLSVersion[listener["max_version"]]
    if "curve" in listener:
        context.set_ecdh_curve(listener["curve"])  # the only key-exchange group offered
    cert = listener["cert"]
    context.load_cert_chain(cert + ".pem", cert + ".key")
    refused = set(listener.get("refuse_sni", []))
    seen_by_socket = {}

    def on_sni(sslobj, name, _context):
        seen = seen_by_socket.get(id(sslobj), {})
        seen["sni"] = name
        if name in refused or (name is None and "" in refused):
            # Noted before the alert goes out: the client may retry on another listener at once, and
            # that retry's handshake must not be recorded ahead of this refusal.
            seen["noted"] = True
            note(event="handshake_failed", listener=seen.get("listener"), sni=name, error="refused server name")
            return ssl.ALERT_DESCRIPTION_HANDSHAKE_FAILURE
        return None
    context.sni_callback = on_sni
    return context, seen_by_socket


def accept_loop(index, listener, sock):
    contexts = make_contexts(listener)
    while True:
        raw, peer = sock.accept()
        # As web servers do: without it a small reply waits behind the TLS 1.3 session tickets sent
        # just before it until the client's delayed acknowledgement (40 ms) comes.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=handle, args=(index, listener, contexts, raw, peer), daemon=True).start()


def bind_or_exit(sock, address, port):
    """Binds, or ends the process at once with one line naming the address (a taken port is a
    mistake of whoever started us, so a traceback would only hide it)."""
    try:
        sock.bind((address, port))
    except OSError as error:
        shown = "[%s]:%d" % (address, port) if ":" in address else "%s:%d" % (address, port)
        if error.errno == errno.EADDRINUSE:
            print("%s is already in use by another program." % shown, file=sys.stderr, flush=True)
        else:
            print("cannot listen on %s: %s." % (shown, error.strerror), file=sys.stderr, flush=True)
        os._exit(1)


def main():
    global events_path
    with open(sys.argv[1]) as f:
        config = json.load(f)
    events_path = config["events"]
    open(events_path, "a").close()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    ports = []
    for index, listener in enumerate(config["listeners"]):
        family = socket.AF_INET6 if ":" in listener["address"] else socket.AF_INET
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        bind_or_exit(sock, listener["address"], int(listener.get("port", 443)))
        sock.listen(64)
        ports.append(sock.getsockname()[1])
        threading.Thread(target=accept_loop, args=(index, listener, sock), daemon=True).start()
    print(json.dumps({"ready": True, "ports": ports}), flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
