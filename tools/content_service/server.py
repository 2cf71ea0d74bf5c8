#!/usr/bin/env python3
"""Loopback content service for Parvane's tests and demo runs.

Speaks the content service's interface: form-field POSTs (form-encoded or multipart) to the paths
under customer/, registration/, presets/, clip/, audioclip/, marketing/, updates/, usage/,
crashlogs/ and send_error_email/, answered with JSON; file downloads are plain GETs. Keeps an
in-memory store of users, packs, presets and clips seeded from fixtures/, and logs every request
(method, path, form fields in their order, attached files) for tests to read at GET /__log.

Python 3 standard library only. Listens on 127.0.0.1 only.

    python3 tools/content_service/server.py --port 0     # prints the chosen port on its first line

Test controls:
    GET  /__log                 the request log as JSON
    POST /__reset               clears the log and reloads the fixtures
    GET  <file>?behaviour=half  announces the full length, sends half, then drops the connection
    GET  <file>?behaviour=stall sends the headers and a few bytes, then stalls
    GET  <file>?behaviour=nolength  sends the file without a Content-Length
    GET  <file>?behaviour=drip  announces the full length and sends 64 bytes every 100 ms
    GET  <file>?behaviour=trickle  announces the full length and sends 2 bytes every 500 ms (a
                                download that never quite stops and never gets anywhere)
    POST /__file                fields "path" and "base64": GETs of that path answer these bytes (a
                                damaged picture, say), whatever the fixture files hold
    POST /__hostile             hostile modes, kept until the next reset: "news_cards" = N answers
                                the news with N cards, each with a picture of its own at
                                <base>API/Media/5462/hostile/news_<i>.png; "news_images" = "held" makes
                                those pictures stall after their first bytes (as behaviour=stall);
                                "status:<path>" = code answers every POST to the path with that HTTP
                                status and an HTML error page; "body:<path>" = text answers every
                                POST to the path with that text; "delay:<path>" = ms answers POSTs to
                                the path (and "delay:__log" the log) only after that many
                                milliseconds; "hold:<path>" = "on" answers POSTs to the path
                                only once it is set to anything else; "download_bytes" = N
                                answers every file download with N bytes of its own (announced, and
                                sent while the client reads); "download_rate" = bytes per second
                                sends every file download at that pace
    GET  o/oauth2/v2/auth       the sign-in provider: redirects (302) to the loopback "redirect_uri"
                                with "code" ("good-code", or a scripted body for this path), "state"
                                and "scope"
    POST test/stall/            never answers (until the client gives up or the server stops)
    POST test/hold/             never reads the request body nor answers (an upload stays unsent)
    POST test/echo/             answers with the given "body" field as the reply text
    POST test/slow/             answers {"slow": true} after 300 ms
    POST test/drip/             announces a 4,000-byte JSON reply and sends 100 bytes of it every 500 ms
    POST test/huge/             a JSON reply of "bytes" bytes (field), streamed in 1 MB pieces; with
                                "nolength" = "1" without a Content-Length
    POST /__script              fields "path" and "body": the next request to that path is answered
                                with the body text as it is (empty, malformed JSON, an error reply)

Rights: a preset or clip upload into a pack other than "User" needs an account marked "developer".

Uploads are kept until the next reset: an uploaded clip's audio is what its "download_link" serves,
an uploaded preset keeps its "asset_id" and its file is what "presets/download_preset/" serves for
its product and name.

Sessions: register and both logins answer with a "token"; purchases, uploads and profile changes
need "Authorization: Bearer <token>" of the same user and are refused with "error_message" (or
"errorMessage" for the profile image) without it. The log records whether a request carried a valid
token ("authorised"), never the token itself.
"""

import argparse
import base64
import copy
import email.parser
import email.policy
import json
import os
import secrets
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
FILES = os.path.join(FIXTURES, "files")

stopping = threading.Event()


def load(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return json.load(f)


class Store:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.users = load("users.json")
        self.packs = load("packs.json")
        self.presets = load("presets.json")
        self.clips = load("clips.json")
        self.news = load("news.json")
        self.versions = load("versions.json")
        self.log = []
        self.next_id = 1000
        self.sessions = {}   # token -> user id
        self.scripted = {}   # path -> list of raw reply bodies
        self.files = {}      # path -> bytes put by a test (POST /__file)
        self.hostile = {}    # hostile modes (POST /__hostile)

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def user_by(self, key, value):
        for user in self.users:
            if str(user.get(key, "")).lower() == str(value).lower() and str(value) != "":
                return user
        return None


STORE = Store()


def public_user(user):
    """What the service tells about a user: never the password."""
    reply = {k: v for k, v in user.items() if k not in ("password", "owned_presets", "owned_packs", "owned_clips")}
    reply["Parvane"] = {"version": "1.0"}
    return reply


def error(message):
    return {"error_message": message}


NOT_AUTHORISED = "Please log in again"
NOT_ALLOWED = "This account may not publish into store packs"


def session_reply(user):
    """A login's reply: the user and a fresh session token."""
    token = secrets.token_urlsafe(24)
    STORE.sessions[token] = user["id"]
    reply = public_user(user)
    reply["token"] = token
    return reply


def session_user(f):
    """The user whose token the request carried, or None."""
    user_id = f.get("__session_user_id")
    return STORE.user_by("id", user_id) if user_id is not None else None


def paginate(items, fields, per_page=2):
    try:
        page = max(1, int(fields.get("page", "1") or "1"))
    except ValueError:
        page = 1
    pages = max(1, (len(items) + per_page - 1) // per_page)
    start = (page - 1) * per_page
    return items[start:start + per_page], {"page": page, "pages": pages}


def matches(item, text):
    text = (text or "").lower()
    return text == "" or any(text in str(v).lower() for v in item.values())


def owned(user, key, item_id):
    return 1 if user is not None and item_id in user.get(key, []) else 0


# ---------------------------------------------------------------------------------------------
# The service's paths. Each takes the ordered fields as a dict (last value wins) plus the files
# and returns a JSON-able reply.

def customer_register(f, files):
    if not f.get("email") or not f.get("password"):
        return error("E-mail and password are required")
    if STORE.user_by("email", f["email"]):
        return error("This e-mail is already registered")
    user = {"id": STORE.new_id(), "email": f["email"], "password": f["password"], "name": f.get("user_name", ""),
            "user_name": f.get("user_name", ""), "balance": 0.0, "owned_presets": [], "owned_packs": [],
            "owned_clips": []}
    STORE.users.append(user)
    return session_reply(user)


def customer_login(f, files):
    user = STORE.user_by("email", f.get("email", ""))
    if user is None or user["password"] != f.get("password"):
        return error("Wrong e-mail or password")
    return session_reply(user)


def customer_google_login(f, files):
    if f.get("code") != "good-code" or not f.get("redirect_uri", "").startswith("http://127.0.0.1:"):
        return error("Google sign-in failed")
    return session_reply(STORE.users[0])


def registration_get_user_info(f, files):
    user = STORE.user_by("id", f["user_id"]) if "user_id" in f else STORE.user_by("email", f.get("user_email", ""))
    return public_user(user) if user else error("Unknown user")


def registration_set_user_info(f, files):
    user = STORE.user_by("email", f.get("user_email", ""))
    if user is None:
        return error("Unknown user")
    if session_user(f) is not user:
        return error(NOT_AUTHORISED)
    for key, value in f.items():
        if key != "user_email" and not key.startswith("__") and key not in ("id", "balance", "password", "email"):
            user[key] = value
    return {"success": True}


def registration_upload_profile_image(f, files):
    user = session_user(f)
    if user is None or str(user["email"]).lower() != f.get("user_email", "").lower():
        return {"errorMessage": NOT_AUTHORISED}
    image = files.get("profile_image")
    if image is None or len(image["data"]) == 0:
        return {"errorMessage": "The image could not be read"}
    return {"profile_image": "API/Media/5462/profile_%s.jpeg" % f.get("user_email", "none")}


def preset_reply(preset, user):
    reply = dict(preset)
    reply["owned"] = owned(user, "owned_presets", preset["id"])
    return reply


def presets_get_preset(f, files):
    user = STORE.user_by("email", f.get("user_email", ""))
    for preset in STORE.presets:
        if ("preset_id" in f and str(preset["id"]) == f["preset_id"]) or (
                preset["name"] == f.get("preset_name") and preset["product_name"] == f.get("product_name")):
            return {"preset": preset_reply(preset, user)}
    return error("Preset not found")


def pack_record(pack):
    """A pack as the pack look-ups answer it: the record itself at the top of the reply, the
    product it belongs to named "plugin"."""
    reply = {k: v for k, v in pack.items() if k != "product_name"}
    reply["plugin"] = pack["product_name"]
    return reply


def presets_get_pack(f, files):
    for pack in STORE.packs:
        if ("id" in f and str(pack["id"]) == f["id"]) or (
                pack["name"] == f.get("pack_name") and pack["product_name"] == f.get("product_name")):
            reply = pack_record(pack)
            reply["presets"] = [p["name"] for p in STORE.presets if p.get("pack_id") == pack["id"]]
            return reply
    return error("Pack not found")


def purchase(f, key, collection, id_field):
    user = STORE.user_by("id", f.get("user_id", "-1"))
    if user is None:
        return error("Not Logged In!")
    if session_user(f) is not user:
        return error(NOT_AUTHORISED)
    item = next((i for i in collection if str(i["id"]) == f.get(id_field)), None)
    if item is None:
        return error("Item not found")
    if item["id"] in user[key]:
        return error("Already Owned")
    if user["balance"] < item["price"]:
        return error("Not enough credit")
    user["balance"] -= item["price"]
    user[key].append(item["id"])
    return {"balance": user["balance"], "id": item["id"]}


def presets_purchase(f, files):
    return purchase(f, "owned_presets", STORE.presets, "preset_id")


def presets_purchase_pack(f, files):
    return purchase(f, "owned_packs", STORE.packs, "pack_id")


def presets_upload_preset(f, files):
    user = STORE.user_by("email", f.get("user_email", ""))
    if user is None or session_user(f) is not user:
        return error(NOT_AUTHORISED)
    if "preset_file" not in files:
        return error("No preset file")
    # Anyone may share into their own pack; publishing into a store pack is for the maker's
    # developer accounts, decided here and never by the client.
    if f.get("pack", "User") not in ("", "User") and not user.get("developer", False):
        return error(NOT_ALLOWED)
    preset = {"id": STORE.new_id(), "name": f.get("name", ""), "product_name": f.get("product_name", ""),
              "pack": f.get("pack", "User"), "tags": f.get("tags", ""), "price": 0.0}
    if f.get("asset_id", "").isdigit():
        preset["asset_id"] = int(f["asset_id"])
    STORE.presets.append(preset)
    # Shared presets are downloaded as they were sent.
    STORE.files[uploaded_preset_path(preset["product_name"], preset["name"])] = files["preset_file"]["data"]
    return {"preset": preset}


def uploaded_preset_path(product, name):
    return "presets/uploaded/%s/%s.fx" % (product, name)


def presets_get_presets(f, files):
    user = STORE.user_by("email", f.get("user_email", ""))
    items = [preset_reply(p, user) for p in STORE.presets
             if (not f.get("product_name") or p["product_name"] == f["product_name"])
             and ("pack_id" not in f or str(p.get("pack_id")) == f["pack_id"])
             and matches(p, f.get("search"))
             and (f.get("owned_only") != "1" or owned(user, "owned_presets", p["id"]))]
    page, pagination = paginate(items, f)
    return {"presets": page, "pagination": pagination}


def search_packs(f, kind):
    items = [p for p in STORE.packs if p["kind"] == kind and matches(p, f.get("search"))]
    page, pagination = paginate(items, f)
    return {"packs": page, "pagination": pagination}


def presets_search_packs(f, files):
    return search_packs(f, "preset")


def clip_search_packs(f, files):
    return search_packs(f, "clip")


def clip_reply(clip, user):
    reply = dict(clip)
    reply["owned"] = owned(user, "owned_clips", clip["id"])
    return reply


def audioclip_search_audio(f, files):
    user = STORE.user_by("email", f.get("email", ""))
    pack_id = f.get("pack_id", f.get("pack"))
    items = [clip_reply(c, user) for c in STORE.clips
             if (pack_id is None or str(c["pack_id"]) == pack_id)
             and ("pack_name" not in f or c["pack"] == f["pack_name"])
             and matches(c, f.get("search"))]
    page, pagination = paginate(items, f)
    return {"clips": page, "pagination": pagination}


def clip_file_name(clip):
    return clip["download_link"].rsplit("/", 1)[-1]


def clip_get_audio_info(f, files):
    user = STORE.user_by("email", f.get("email", ""))
    name = f.get("filename", f.get("file"))
    clip = next((c for c in STORE.clips if ("id" in f and str(c["id"]) == f["id"])
                 or (name is not None and name in (clip_file_name(c), c["title"]))), None)
    return {"clip": clip_reply(clip, user)} if clip else error("Clip not found")


def clip_get_pack_info(f, files):
    pack = next((p for p in STORE.packs if str(p["id"]) == f.get("id") or p["name"] == f.get("name")), None)
    if pack is None:
        return error("Pack not found")
    # A clip pack's name travels as "pack_name"; the reply has no "name".
    reply = pack_record(pack)
    reply["pack_name"] = reply.pop("name")
    reply["clips"] = [c for c in STORE.clips if c["pack_id"] == pack["id"]]
    return reply


def clip_purchase(f, files):
    reply = purchase(f, "owned_clips", STORE.clips, "clip_id")
    if "balance" in reply:
        reply["clip_id"] = reply.pop("id")
    return reply


def clip_upload_audio(f, files):
    user = STORE.user_by("id", f.get("user_id", "-1"))
    if user is None or session_user(f) is not user:
        return error(NOT_AUTHORISED)
    if "audio_file" not in files:
        return error("No audio file")
    # As for presets: only the maker's developer accounts publish into store packs, decided here.
    if f.get("pack", "User") not in ("", "User") and not user.get("developer", False):
        return error(NOT_ALLOWED)
    clip = {"id": STORE.new_id(), "title": f.get("title", ""), "pack": f.get("pack", ""), "pack_id": -1, "price": 0.0,
            "download_link": "API/Media/5462/upload_%d.wav" % STORE.next_id, "preview_link": ""}
    STORE.clips.append(clip)
    # The uploaded audio is what the clip's link downloads, in the media folder as the service names it
    # and as the program asks for it (folder 1 stands for 5462).
    for path in (clip["download_link"], clip["download_link"].replace("/5462/", "/1/")):
        STORE.files[path] = files["audio_file"]["data"]
    return {"clip": clip}


def clip_set_audio_thumbnail(f, files):
    if session_user(f) is None:
        return error(NOT_AUTHORISED)
    if "thumb_file" not in files:
        return error("No thumbnail")
    return {"success": True}


def hostile_news(base, count, held):
    """Many cards, each with a picture of its own; held pictures never finish."""
    query = "?behaviour=stall" if held else ""
    return [{"headline": "Card %d" % i, "body": "Hostile news card %d." % i,
             "news_image": "%sAPI/Media/5462/hostile/news_%d.png%s" % (base, i, query)} for i in range(count)]


def marketing_get_news(f, files):
    """A top-level array of entries; relative "action_url"s name files of this service."""
    base = "http://%s/" % f.get("__host", "127.0.0.1")
    if "news_cards" in STORE.hostile:
        return hostile_news(base, int(STORE.hostile["news_cards"]), STORE.hostile.get("news_images") == "held")
    return [dict(entry, action_url=(entry["action_url"] if "://" in entry["action_url"] else base + entry["action_url"]))
            if "action_url" in entry else entry for entry in STORE.news]


def updates_get_all_current_versions(f, files):
    return STORE.versions


def usage_start_session(f, files):
    return {"success": True}


def crashlogs_report_crash(f, files):
    if "crash_file" not in files:
        return error("No crash file")
    return {"success": True}


def send_error_email(f, files):
    return {"success": True}


ROUTES = {
    "customer/register/": customer_register,
    "customer/login/": customer_login,
    "customer/google_login/": customer_google_login,
    "registration/get_user_info/": registration_get_user_info,
    "registration/set_user_info/": registration_set_user_info,
    "registration/upload_profile_image/": registration_upload_profile_image,
    "presets/get_preset/": presets_get_preset,
    "presets/get_pack/": presets_get_pack,
    "presets/purchase/": presets_purchase,
    "presets/purchase_pack/": presets_purchase_pack,
    "presets/upload_preset/": presets_upload_preset,
    "presets/get_presets/": presets_get_presets,
    "presets/search_packs/": presets_search_packs,
    "clip/search_packs/": clip_search_packs,
    "audioclip/search_audio/": audioclip_search_audio,
    "clip/get_audio_info/": clip_get_audio_info,
    "clip/get_pack_info/": clip_get_pack_info,
    "clip/purchase/": clip_purchase,
    "clip/upload_audio/": clip_upload_audio,
    "clip/set_audio_thumbnail/": clip_set_audio_thumbnail,
    "marketing/get_news/": marketing_get_news,
    "updates/get_all_current_versions/": updates_get_all_current_versions,
    "usage/start_session/": usage_start_session,
    "crashlogs/report_crash/": crashlogs_report_crash,
    "send_error_email/": send_error_email,
}


def parse_form(content_type, body):
    """Returns the fields as an ordered list of (name, value) and the files by field name."""
    fields, files = [], {}
    if content_type.startswith("multipart/form-data"):
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            filename = part.get_param("filename", header="content-disposition")
            data = part.get_payload(decode=True) or b""
            if filename is not None:
                # The header as sent: the parser would replace an invalid type with text/plain.
                content_type_sent = str(part.get("Content-Type", "")).split(";")[0].strip()
                files[name] = {"filename": filename, "content_type": content_type_sent, "data": data}
            else:
                fields.append((name, data.decode("utf-8", "replace")))
    else:
        fields = urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)
    return fields, files


def file_for(path):
    """The fixture file a download path names, confined to the files folder."""
    relative = urllib.parse.unquote(path).lstrip("/")
    candidates = [relative, relative.replace("/5462/", "/1/").replace("_", " ")]
    for candidate in candidates:
        full = os.path.realpath(os.path.join(FILES, candidate))
        if full.startswith(os.path.realpath(FILES) + os.sep) and os.path.isfile(full):
            return full
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ParvaneLoopbackContentService/1"

    def log_message(self, *args):
        pass  # the request log is kept in memory for the tests, not printed

    def reply(self, status, body, content_type="application/json"):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_generated(self, total):
        """A file of total bytes, announced, made up while the client reads it: the client may
        refuse it by its announced size before a byte arrives."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        piece = b"\0" * (1 << 20)
        try:
            while total > 0 and not stopping.is_set():
                n = min(total, len(piece))
                self.wfile.write(piece[:n])
                total -= n
        except OSError:
            pass  # the client gave up
        self.close_connection = True

    def send_paced(self, data, bytes_per_second):
        """The body at a steady pace, a tenth of a second's worth at a time."""
        step = max(1, bytes_per_second // 10)
        for start in range(0, len(data), step):
            if stopping.is_set():
                break
            try:
                self.wfile.write(data[start:start + step])
                self.wfile.flush()
            except OSError:
                break  # the client gave up
            stopping.wait(0.1)
        self.close_connection = True

    def session_user_id(self):
        header = self.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return None
        with STORE.lock:
            return STORE.sessions.get(header[len("Bearer "):].strip())

    def record(self, method, path, fields, files):
        authorised = self.session_user_id() is not None
        with STORE.lock:
            STORE.log.append({
                "method": method,
                "path": path,
                "authorised": authorised,
                "fields": [[k, v] for k, v in fields],
                "files": [{"field": k, "filename": v["filename"], "content_type": v["content_type"],
                           "size": len(v["data"]),
                           # NUL characters of binary files would end the text in JSON readers.
                           "text": v["data"].decode("utf-8", "replace").replace("\x00", "\ufffd")}
                          for k, v in files.items()],
            })

    def provider_sign_in(self, query):
        """Stands in for the sign-in provider: the user agrees at once, and the browser is sent back
        to the program's loopback listener with a code and the state it was given. The code is
        "good-code" unless a test scripted another one for this path (its body is the code)."""
        redirect = query.get("redirect_uri", "")
        if not redirect.startswith("http://127.0.0.1:") or query.get("response_type") != "code":
            return self.reply(400, error("invalid_request"))
        with STORE.lock:
            queued = STORE.scripted.get("o/oauth2/v2/auth")
            code = queued.pop(0) if queued else "good-code"
        target = redirect + "/?" + urllib.parse.urlencode(
            {"code": code, "state": query.get("state", ""), "scope": query.get("scope", "")})
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.lstrip("/") == "test/hold/":
            # The body is never read, so a large upload stays stuck in the sending.
            self.record("POST", "test/hold/", [], {})
            stopping.wait(60)
            self.close_connection = True
            return
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        fields, files = parse_form(self.headers.get("Content-Type", ""), body)
        path = url.path.lstrip("/")

        if path == "__reset":
            with STORE.lock:
                STORE.reset()
            return self.reply(200, {"success": True})
        if path == "__file":
            form = dict(fields)
            with STORE.lock:
                STORE.files[form.get("path", "").lstrip("/")] = base64.b64decode(form.get("base64", ""))
            return self.reply(200, {"success": True})
        if path == "__hostile":
            with STORE.lock:
                STORE.hostile.update(dict(fields))
            return self.reply(200, {"success": True})
        if path == "__script":
            script = dict(fields)
            with STORE.lock:
                STORE.scripted.setdefault(script.get("path", ""), []).append(script.get("body", ""))
            return self.reply(200, {"success": True})

        self.record("POST", path, fields, files)

        with STORE.lock:
            queued = STORE.scripted.get(path)
            scripted = queued.pop(0) if queued else None
            hostile_status = STORE.hostile.get("status:" + path)
            hostile_body = STORE.hostile.get("body:" + path)
            hostile_delay = STORE.hostile.get("delay:" + path)
        if hostile_delay is not None:
            stopping.wait(int(hostile_delay) / 1000.0)
        while not stopping.is_set():
            with STORE.lock:
                held = STORE.hostile.get("hold:" + path) == "on"
            if not held:
                break
            stopping.wait(0.02)
        if scripted is not None:
            return self.reply(200, scripted.encode(), "application/json")
        if hostile_status is not None:
            return self.reply(int(hostile_status), b"<html><body>Error</body></html>", "text/html")
        if hostile_body is not None:
            return self.reply(200, hostile_body.encode(), "application/json")

        if path == "test/stall/":
            stopping.wait(60)
            self.close_connection = True
            return
        if path == "test/slow/":
            time.sleep(0.3)
            return self.reply(200, {"slow": True})
        if path == "test/echo/":
            return self.reply(200, dict(fields).get("body", "").encode(), "text/plain")
        if path == "test/drip/":
            data = json.dumps({"pad": "x" * 3988}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for start in range(0, len(data), 100):
                if stopping.is_set():
                    break
                try:
                    self.wfile.write(data[start:start + 100])
                    self.wfile.flush()
                except OSError:
                    break  # the client gave up
                stopping.wait(0.5)
            self.close_connection = True
            return
        if path == "test/huge/":
            form = dict(fields)
            total = int(form.get("bytes", "0"))
            head, tail = b'{"pad":"', b'"}'
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            if form.get("nolength") == "1":
                self.send_header("Connection", "close")
            else:
                self.send_header("Content-Length", str(total))
            self.end_headers()
            remaining = total - len(head) - len(tail)
            piece = b"x" * (1 << 20)
            try:
                self.wfile.write(head)
                while remaining > 0:
                    n = min(remaining, len(piece))
                    self.wfile.write(piece[:n])
                    remaining -= n
                self.wfile.write(tail)
            except OSError:
                pass  # the client gave up
            self.close_connection = True
            return

        handler = ROUTES.get(path)
        if handler is None:
            return self.reply(404, b"<html><body>Not Found</body></html>", "text/html")
        form = dict(fields)
        form.pop("__session_user_id", None)
        form["__host"] = self.headers.get("Host", "127.0.0.1")
        user_id = self.session_user_id()
        if user_id is not None:
            form["__session_user_id"] = user_id
        with STORE.lock:
            result = handler(form, files)
        self.reply(200, copy.deepcopy(result))

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        path = url.path.lstrip("/")

        if path == "__log":
            with STORE.lock:
                log_delay = STORE.hostile.get("delay:__log")
            if log_delay is not None:
                stopping.wait(int(log_delay) / 1000.0)
            with STORE.lock:
                log = list(STORE.log)
            try:
                return self.reply(200, log)
            except OSError:
                return  # the reader gave up waiting

        self.record("GET", path, query, {})
        behaviour = dict(query).get("behaviour", "")

        if path == "o/oauth2/v2/auth":
            return self.provider_sign_in(dict(query))

        with STORE.lock:
            data = STORE.files.get(path)
            download_bytes = STORE.hostile.get("download_bytes")
            download_rate = STORE.hostile.get("download_rate")
        if download_bytes is not None:
            return self.send_generated(int(download_bytes))
        if data is None and path.startswith("API/Media/5462/hostile/"):
            # Every hostile card's picture is the same small one.
            with open(file_for("API/Media/1/news 1.png"), "rb") as f:
                data = f.read()

        if data is None and path == "presets/download_preset/":
            with STORE.lock:
                data = STORE.files.get(uploaded_preset_path(dict(query).get("product_name", ""),
                                                            dict(query).get("preset_name", "")))

        if data is None:
            if path == "presets/download_preset/":
                name = dict(query).get("preset_name", "")
                full = file_for("presets/" + name + ".fx") if name else None
            else:
                full = file_for(url.path)

            if full is None:
                return self.reply(404, b"<html><body>Not Found</body></html>", "text/html")

            with open(full, "rb") as f:
                data = f.read()

        if behaviour == "nolength":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
            return

        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()

        if download_rate is not None:
            return self.send_paced(data, int(download_rate))
        if behaviour == "half":
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if behaviour == "drip":
            for start in range(0, len(data), 64):
                if stopping.is_set():
                    break
                try:
                    self.wfile.write(data[start:start + 64])
                    self.wfile.flush()
                except OSError:
                    break  # the client gave up
                stopping.wait(0.1)
            self.close_connection = True
            return
        if behaviour == "trickle":
            for start in range(0, len(data), 2):
                if stopping.is_set():
                    break
                try:
                    self.wfile.write(data[start:start + 2])
                    self.wfile.flush()
                except OSError:
                    break  # the client gave up
                stopping.wait(0.5)
            self.close_connection = True
            return
        if behaviour == "stall":
            self.wfile.write(data[:16])
            self.wfile.flush()
            stopping.wait(60)
            self.close_connection = True
            return

        self.wfile.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0 picks a free one)")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        stopping.set()
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
