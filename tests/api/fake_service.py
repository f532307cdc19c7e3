#!/usr/bin/env python3
"""A stand-in for the maker's service, built on the test server of tests/support/net (its TLS
listeners, request reader and response writer): the release query, the approval session, the
account page where the browser decides, and the release downloads, with state kept between requests.

    fake_service.py --certs DIR [--listen ADDRESS:PORT]... [--control-port N] [--work DIR]
                    [--config JSON]

It prints one JSON line {"ready": true, "control": PORT} once every listener is bound, then serves
until it is killed. The service listeners use DIR/server.pem and DIR/server.key. The control
listener (plain HTTP on 127.0.0.1) takes the test's requests:

    POST /control/configure   JSON merged into the configuration (below); answers the release record
    POST /control/reset       back to the start configuration, sessions and request log emptied
    GET  /control/requests    the service requests seen so far: [{method, target, headers, body}]
    GET  /control/sessions    [{id, userCode, decision, polls}]
    POST /account/decide      the browser's decision, form fields launcher=<id>&decision=approved|denied; an approval
                              from the page also carries code=<the code typed>, checked against the session
                              (also on the service listeners, where the account page's buttons send it)

Configuration:
    audience          "everyone" | "token" (only after an approval) | "nobody"; default "token"
    release           {"kind": "elf" | "text", "size": N, "version": V}: the file the fake makes and
                      offers, a real x86-64 executable that exits 0, padded with zeros to N bytes
    record_changes    members merged into the release record (null removes one); the file is served
                      at the resulting "url"
    overrides         {path: route}: fixed replies for a path, a route of the test server (status,
                      headers, body, chunk_size, delay, never_answer, ...) plus "times": how many
                      requests it answers (0 or missing: for good)
    approval_changes  members merged into an approved poll reply (null removes one)
    waiting_status    "status" of an undecided poll reply (default "pending"; null omits the member)
    decide_after      {"polls": N, "decision": D}: decide a session by itself at its Nth poll
    download_route    members merged into the download's route (chunk_size, delay, drop_after, ...)
"""
import argparse
import base64
import copy
import hashlib
import json
import os
import secrets
import struct
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "net"))
import server  # noqa: E402  the test server of the HTTPS engine

DOWNLOAD_TOKEN = "norla_install_" + "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde"
REFRESH_TOKEN = "norla1_" + "ZyXwVuTsRqPoNmLkJiHgFeDcBa9876543210_-abcde"
SIGN_IN = {"uuid": "0123456789abcdef0123456789abcdef", "name": "Builder_42", "refreshToken": REFRESH_TOKEN}

START = {"audience": "token", "release": {"kind": "elf", "size": 4096, "version": "1.2.3"},
         "record_changes": {}, "overrides": {}, "approval_changes": {}, "waiting_status": "pending",
         "decide_after": None, "download_route": {}}

lock = threading.Lock()
state = {}
work_dir = None  # where the release files are written


def tiny_elf(size):
    """A runnable x86-64 executable: ELF header, one loadable segment, `exit(0)`, zero padding."""
    base, code_at = 0x400000, 64 + 56
    code = bytes([0xB8, 0x3C, 0, 0, 0, 0x31, 0xFF, 0x0F, 0x05])  # mov eax, 60; xor edi, edi; syscall
    used = code_at + len(code)
    header = b"\x7fELF\x02\x01\x01" + bytes(9) + struct.pack(
        "<HHIQQQIHHHHHH", 2, 0x3E, 1, base + code_at, 64, 0, 0, 64, 56, 1, 0, 0, 0)
    segment = struct.pack("<IIQQQQQQ", 1, 5, 0, base, base, used, used, 0x1000)
    return (header + segment + code).ljust(max(size, used), b"\0")


def merged(base, changes):
    result = dict(base)
    for name, value in (changes or {}).items():
        if value is None:
            result.pop(name, None)
        else:
            result[name] = value
    return result


def reset(config):
    state.clear()
    state["config"] = copy.deepcopy(config)
    state["sessions"] = []
    state["requests"] = []
    make_release()


def make_release():
    """Writes the release file and derives its record; the file is served at the record's address."""
    wanted = state["config"]["release"]
    size = int(wanted.get("size", 4096))
    body = tiny_elf(size) if wanted.get("kind", "elf") == "elf" else (b"not an executable " * (size // 18 + 1))[:size]
    for old in os.listdir(work_dir):
        if old.startswith("release-"):
            os.unlink(os.path.join(work_dir, old))
    path = os.path.join(work_dir, "release-%d.bin" % time.monotonic_ns())
    with open(path, "wb") as f:
        f.write(body)
    state["release_path"] = path
    digest = hashlib.sha256(body).hexdigest()
    record = {"kind": "launcher", "state": "published", "version": wanted.get("version", "1.2.3"),
              "platform": "linux-x64", "sha256": digest, "url": "/downloads/releases/%s.bin" % digest,
              "size": size}
    state["record"] = merged(record, state["config"]["record_changes"])


def json_route(status, value):
    return {"status": status, "headers": [["Content-Type", "application/json"]], "body": json.dumps(value)}


def html_route(status, text):
    return {"status": status, "headers": [["Content-Type", "text/html; charset=utf-8"]],
            "body": "<!doctype html><meta charset=utf-8><title>Norla</title>" + text}


def header(request, name):
    return next((v for n, v in request["headers"] if n.lower() == name), "")


def field(text, name):
    for pair in text.split("&"):
        key, _, value = pair.partition("=")
        if key == name:
            return value
    return ""


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode("latin-1")).digest()
    return base64.urlsafe_b64encode(digest).decode().rstrip("=")


def approved_token_holder(request):
    return header(request, "authorization") == "Bearer " + DOWNLOAD_TOKEN and any(
        s["decision"] == "approved" for s in state["sessions"])


def offered_to(request):
    audience = state["config"]["audience"]
    return audience == "everyone" or (audience == "token" and approved_token_holder(request))


def find_session(session_id):
    return next((s for s in state["sessions"] if s["id"] == session_id), None)


def body_object(request):
    try:
        value = json.loads(request["body"])
    except ValueError:
        return {}
    return value if isinstance(value, dict) else {}


def text(value, name):
    item = value.get(name, "")
    return item if isinstance(item, str) else ""


def launcher(request):
    release = state["record"] if offered_to(request) else None
    return json_route(200, {"release": release, "channel": "beta"})


def start(request):
    body = body_object(request)
    if text(body, "purpose") != "install" or len(text(body, "challenge")) != 43:
        return json_route(400, {"code": "bad_request"})
    session = {"id": secrets.token_urlsafe(32), "pollToken": secrets.token_urlsafe(32),
               "userCode": secrets.token_hex(4).upper(), "challenge": text(body, "challenge"),
               "decision": "", "polls": 0}
    state["sessions"].append(session)
    return json_route(200, {"id": session["id"], "pollToken": session["pollToken"],
                            "userCode": session["userCode"], "expiresIn": 300})


def poll(request):
    body = body_object(request)
    session = find_session(text(body, "id"))
    if session is None or session["pollToken"] != text(body, "pollToken"):
        return json_route(404, {"code": "unknown_session"})
    # The proof key: only the setup that started the session knows the verifier.
    if challenge_of(text(body, "verifier")) != session["challenge"]:
        return json_route(403, {"code": "bad_verifier"})
    session["polls"] += 1
    rule = state["config"]["decide_after"]
    if rule and not session["decision"] and session["polls"] >= int(rule["polls"]):
        session["decision"] = rule["decision"]
    if session["decision"] == "denied":
        return json_route(200, {"status": "denied"})
    if session["decision"] != "approved":
        waiting = state["config"]["waiting_status"]
        return json_route(200, {} if waiting is None else {"status": waiting})
    reply = merged(dict({"status": "approved", "downloadToken": DOWNLOAD_TOKEN}, **SIGN_IN),
                   state["config"]["approval_changes"])
    return json_route(200, reply)


def download(request):
    if request["target"] != state["record"].get("url") or not offered_to(request):
        return {"status": 404, "headers": [["Content-Type", "text/plain"]], "body": "not found"}
    return dict({"status": 200, "headers": [["Content-Type", "application/octet-stream"]],
                 "body_file": state["release_path"]}, **state["config"]["download_route"])


def account_page(request):
    session = find_session(field(request["target"].partition("?")[2], "launcher"))
    if session is None:
        return html_route(404, "<p>This approval is unknown.</p>")
    if session["decision"]:
        return html_route(200, "<p>This approval is already %s.</p>" % session["decision"])
    # As on the real page, the user types the code that Setup shows; the page never shows it.
    hidden = '<input type="hidden" name="launcher" value="%s">' % session["id"]
    approve = ('<form method="post" action="/account/decide">%s<label>Code <input name="code" autofocus></label> '
               '<button name="decision" value="approved">Approve</button></form>' % hidden)
    decline = ('<form method="post" action="/account/decide">%s'
               '<button name="decision" value="denied">Decline</button></form>' % hidden)
    return html_route(200, "<h1>Approve Norla Setup</h1><p>Type the code that Setup shows.</p>%s%s"
                      % (approve, decline))


def same_code(typed, user_code):
    def plain(text):
        return "".join(c for c in urllib.parse.unquote_plus(text) if c.isalnum()).upper()
    return plain(typed) == plain(user_code)


def decide(request):
    session = find_session(field(request["body"], "launcher"))
    decision = field(request["body"], "decision")
    if session is None or session["decision"] or decision not in ("approved", "denied"):
        return html_route(409, "<p>This approval is unknown or already decided.</p>")
    # The tests' control port decides without a code; a browser's approval always carries one.
    typed = field(request["body"], "code")
    if decision == "approved" and "code=" in request["body"] and not same_code(typed, session["userCode"]):
        return html_route(409, "<p>That code does not match. Type the code that Setup shows.</p>")
    session["decision"] = decision
    return html_route(200, "<p>%s. You can return to Norla Setup.</p>" % decision.capitalize())


SERVICE = {("GET", "/api/client/launcher"): launcher, ("POST", "/api/install/session/start"): start,
           ("POST", "/api/install/session/poll"): poll, ("GET", "/account"): account_page,
           ("POST", "/account/decide"): decide}


def service_route(request):
    path = request["target"].split("?", 1)[0]
    overrides = state["config"]["overrides"]
    if path in overrides:
        route = overrides[path]
        if int(route.get("times", 0)) > 0:
            route["times"] -= 1
            if route["times"] == 0:
                del overrides[path]
        return route
    if request["method"] == "GET" and path.startswith("/downloads/releases/"):
        return download(request)
    handler = SERVICE.get((request["method"], path))
    return handler(request) if handler else json_route(404, {"code": "not_found"})


def control_route(request, start_config):
    path = request["target"].split("?", 1)[0]
    if path == "/control/configure":
        changes = json.loads(request["body"] or "{}")
        state["config"].update(changes)
        if {"release", "record_changes"} & changes.keys():
            make_release()
        return json_route(200, state["record"])
    if path == "/control/reset":
        reset(start_config)
        return json_route(200, state["record"])
    if path == "/control/requests":
        return json_route(200, state["requests"])
    if path == "/control/sessions":
        return json_route(200, [{k: s[k] for k in ("id", "userCode", "decision", "polls")} for s in state["sessions"]])
    if path == "/account/decide":
        return decide(request)
    return json_route(404, {"code": "not_found"})


def serve(start_config, control_index):
    def serve_http(index, listener, conn, raw, sni):
        request = server.read_request(conn)
        if request is None:
            return
        with lock:
            if index == control_index:
                route = control_route(request, start_config)
            else:
                state["requests"].append({k: request[k] for k in ("method", "target", "headers", "body")})
                route = service_route(request)
        server.note(event="request", listener=index, method=request["method"], target=request["target"])
        if route.get("never_answer"):
            time.sleep(3600)
            return
        server.respond(conn, route, request)
        server.close_tls(conn)
    return serve_http


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--certs", required=True)
    parser.add_argument("--listen", action="append", default=[])
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--work")
    parser.add_argument("--config", default="{}")
    a = parser.parse_args()

    work = a.work or os.path.join(a.certs, "fake-service")
    os.makedirs(work, exist_ok=True)
    server.events_path = os.path.join(work, "events.jsonl")
    start_config = dict(copy.deepcopy(START), **json.loads(a.config))
    global work_dir
    work_dir = work
    reset(start_config)

    cert = os.path.join(a.certs, "server")
    listeners = [{"address": address.rpartition(":")[0].strip("[]"), "port": int(address.rpartition(":")[2]),
                  "tls": True, "cert": cert} for address in (a.listen or ["127.0.0.1:443"])]
    listeners.append({"address": "127.0.0.1", "port": a.control_port, "tls": False})
    server.serve_http = serve(start_config, len(listeners) - 1)

    sockets = []
    for listener in listeners:
        family = server.socket.AF_INET6 if ":" in listener["address"] else server.socket.AF_INET
        sock = server.socket.socket(family, server.socket.SOCK_STREAM)
        sock.setsockopt(server.socket.SOL_SOCKET, server.socket.SO_REUSEADDR, 1)
        server.bind_or_exit(sock, listener["address"], listener["port"])
        sock.listen(64)
        sockets.append(sock)
    for index, (listener, sock) in enumerate(zip(listeners, sockets)):
        threading.Thread(target=server.accept_loop, args=(index, listener, sock), daemon=True).start()
    server.signal.signal(server.signal.SIGTERM, lambda *_: os._exit(0))
    print(json.dumps({"ready": True, "control": sockets[-1].getsockname()[1]}), flush=True)
    # A test program that crashes cannot stop its fake; the fake then ends with it.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
