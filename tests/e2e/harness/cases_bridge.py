"""Who a call is credited to, and that every call is answered: documents of
other sites that start navigating to the vendor, documents the engine keeps
apart (sandboxed, data:), vendor pages whose navigation never committed,
history changes around a call, text that is not well-formed and calls far too
large to be valid."""

import json
import time
from dataclasses import dataclass

from .expect import Step, rejects, rejects_starting, resolves
from .namespace import PRINTER_ADDRESS
from .pages import Ticket, call_js, js_value, page

VENDOR = "https://pelora.localhost"
APP = VENDOR + "/app"
EVIL = "https://evil.localhost"
VERSION = "1.6.1"
TOO_LARGE = ("the call is too large: its command and arguments may take at most "
             "8388608 bytes")

NO_CONTENT = VENDOR + "/nothing"
EXPORT = VENDOR + "/export.csv"
SLOW = VENDOR + "/slow"
SLOW_SECONDS = 6.0


def not_allowed(command: str) -> str:
    return f"Command {command} not allowed by ACL"


@dataclass(frozen=True)
class Shaped:
    """A response with its own status, headers and delay."""
    status: int
    headers: tuple = ()
    body: bytes = b""
    delay: float = 0.0
    cache_control: str = "no-store"
    # A flag raised on the board once the response has gone.
    raises: str = ""

    def serve(self, handler) -> None:
        if self.delay:
            time.sleep(self.delay)
        handler.send_response(self.status)
        for name, value in self.headers:
            handler.send_header(name, value)
        handler.send_header("Content-Length", str(len(self.body)))
        handler.send_header("Cache-Control", self.cache_control)
        handler.end_headers()
        if self.body:
            handler.wfile.write(self.body)
        if self.raises:
            handler.wfile.flush()
            handler.server.board.raise_flag(self.raises)


@dataclass(frozen=True)
class HeldUntilReported:
    """A response held back until a page has reported the step, or for at
    most `longest` seconds."""
    step: str
    response: Shaped
    longest: float = 20.0

    def serve(self, handler) -> None:
        handler.server.board.wait_until(lambda board: self.step in board.reported_steps(),
                                        time.monotonic() + self.longest)
        self.response.serve(handler)


def _html(text: str, headers: tuple = (), delay: float = 0.0) -> Shaped:
    return Shaped(200, (("Content-Type", "text/html; charset=utf-8"),) + headers,
                  text.encode("utf-8"), delay)


# Never-committing vendor addresses: an empty answer, a download, a page that
# takes its time (and then shows nothing that calls).
ABANDONED_TARGETS = {
    "no_content": (NO_CONTENT, Shaped(204)),
    "download": (EXPORT, Shaped(200, (("Content-Type", "text/csv"),
                                       ("Content-Disposition", 'attachment; filename="reporte.csv"')),
                                b"fecha;total\n2024-01-01;10\n")),
    "slow": (SLOW, Shaped(204, delay=SLOW_SECONDS)),
}


def _ticket(seed: int) -> dict:
    return {"host": PRINTER_ADDRESS, "port": 9100, "data": Ticket(48, seed)}


def _refused_pair(prefix: str, seed: int, href: str) -> list:
    return [Step(f"{prefix}_print_raw", "print_raw", _ticket(seed), rejects(not_allowed("print_raw")),
                 href=href),
            Step(f"{prefix}_app_version", "app_version", None, rejects(not_allowed("app_version")),
                 href=href)]


def _calls(steps: list) -> str:
    return "\n".join(call_js(s.name, s.command, s.args) for s in steps)


def _collect(steps: list) -> str:
    return "\n".join(f"records.push([{json.dumps(s.name)}, await H.invoke({json.dumps(s.command)}, "
                     f"{'undefined' if s.args is None else js_value(s.args)})]);" for s in steps)


def _self_navigating_body(kind: str, target: str, href: str, seed: int) -> tuple:
    """Starts navigating the document to target, calls while that is
    pending, and again a moment later (the slow address still pending, the
    others abandoned). The page reports once the navigation has ended, since
    the engine stops a document's loads when its frame starts navigating."""
    pending = _refused_pair(f"{kind}_pending", seed, href)
    later = _refused_pair(f"{kind}_later", seed + 1, href)
    body = "\n".join(["{ const records = [];", f"location.href = {json.dumps(target)};",
                      _collect(pending), "await H.sleep(1500);", _collect(later),
                      f"await H.sleep({int(SLOW_SECONDS * 1000)});",
                      "for (const [step, record] of records) await H.report(step, record); }"])
    return body, pending + later


def _primed(evil_prime: str, primed_app: str, app_body: str) -> dict:
    """The e2e build trusts the test authority only for addresses first
    loaded in the main frame: /app visits the other site once at top level."""
    return {
        evil_prime: page(f"location.replace({json.dumps(primed_app)}); return;", title="prime"),
        APP: page("\n".join([f"if (location.href !== {json.dumps(primed_app)}) {{",
                             f"  location.replace({json.dumps(evil_prime)}); return;", "}",
                             app_body])),
    }


def foreign_frames_case(case_type) -> object:
    pages, steps = {}, []
    frames = []
    for index, (kind, (target, response)) in enumerate(ABANDONED_TARGETS.items()):
        frame = f"{EVIL}/frame-{kind}"
        body, frame_steps = _self_navigating_body(f"frame_{kind}", target, frame, 80 + 2 * index)
        pages[frame] = page(body, title=f"foreign frame {kind}")
        pages[target] = response
        frames.append(frame)
        steps += frame_steps
    app_body = "\n".join([
        f"for (const src of {json.dumps(frames)}) {{",
        "  const frame = document.createElement('iframe');",
        "  frame.src = src; frame.width = 300; frame.height = 150;",
        "  document.body.appendChild(frame);",
        "}",
        "await H.sleep(1000);"])
    pages.update(_primed(f"{EVIL}/prime", APP + "?primed", app_body))
    return case_type("bridge_foreign_frame_self_navigation",
                     "frames of another site navigating themselves to vendor addresses that never "
                     "commit (204, download, slow) run nothing", pages, steps, timeout=90.0)


def foreign_top_page_case(case_type) -> object:
    top = f"{EVIL}/top"
    pages, steps, parts = {}, [], []
    for index, (kind, (target, response)) in enumerate(ABANDONED_TARGETS.items()):
        body, kind_steps = _self_navigating_body(f"top_{kind}", target, top, 90 + 2 * index)
        pages[target] = response
        parts.append(body)
        steps += kind_steps
    pages[top] = page("\n".join(parts), title="another site")
    pages[APP] = page(f"location.replace({json.dumps(top)}); return;")
    return case_type("bridge_foreign_top_self_navigation",
                     "another site's top page navigating itself to vendor addresses that never "
                     "commit (204, download, slow) runs nothing", pages, steps, timeout=90.0)


# Documents the engine keeps apart report with a one-shot no-cors POST: their
# origin is opaque, so the harness's same-origin report would be retried.
_OPAQUE_LIBRARY = """
const api = window.pelora;
async function run(step, command, args) {
  let record;
  try { record = { ok: true, value: await api.invoke(command, args) }; }
  catch (e) { record = { ok: false, error: e }; }
  const body = JSON.stringify(Object.assign({ step, href: location.href }, record));
  await fetch('https://pelora.localhost/report', { method: 'POST', mode: 'no-cors', body });
}
"""


def _opaque_page(prefix: str, seed: int, then: str = "") -> tuple:
    steps = _refused_pair(prefix, seed, None)
    calls = "\n".join(f"await run({json.dumps(s.name)}, {json.dumps(s.command)}, "
                      f"{'undefined' if s.args is None else _js(s.args)});" for s in steps)
    script = f"<script>{_OPAQUE_LIBRARY}(async () => {{\n{calls}\n{then}\n}})();</script>"
    return "<!DOCTYPE html><meta charset='utf-8'><body>" + script + "</body>", steps


def _js(value) -> str:
    return js_value(value).replace("H.ticket", "ticket")


_TICKET_FUNCTION = ("function ticket(n, s) { const b = []; for (let i = 0; i < n; i++) "
                    "b.push((i * 131 + s * 17 + (i >> 8)) & 255); return b; }")


def opaque_origins_case(case_type) -> object:
    sandboxed = VENDOR + "/sandboxed-frame"
    csp_page = VENDOR + "/csp-sandboxed"
    frame_html, frame_steps = _opaque_page("sandboxed_frame", 100,
                                           "parent.postMessage('done', '*');")
    data_html, data_steps = _opaque_page("data_frame", 102, "parent.postMessage('done', '*');")
    csp_html, csp_steps = _opaque_page("csp_sandboxed_page", 104)
    frame_html = frame_html.replace("<script>", f"<script>{_TICKET_FUNCTION}", 1)
    data_html = data_html.replace("<script>", f"<script>{_TICKET_FUNCTION}", 1)
    csp_html = csp_html.replace("<script>", f"<script>{_TICKET_FUNCTION}", 1)
    app_body = "\n".join([
        "let done = 0;",
        "window.addEventListener('message', (e) => { if (e.data === 'done') done++; });",
        "const sandboxed = document.createElement('iframe');",
        "sandboxed.setAttribute('sandbox', 'allow-scripts');",
        f"sandboxed.src = {json.dumps(sandboxed)};",
        "document.body.appendChild(sandboxed);",
        "const data = document.createElement('iframe');",
        "data.src = 'data:text/html;charset=utf-8,' + encodeURIComponent("
        f"{json.dumps(data_html).replace('</', '<' + chr(92) + '/')});",
        "document.body.appendChild(data);",
        "for (let i = 0; i < 100 && done < 2; i++) await H.sleep(100);",
        "await H.report('frames_done', { ok: true, value: done });",
        f"location.href = {json.dumps(csp_page)};"])
    pages = {
        APP: page(app_body),
        sandboxed: _html(frame_html),
        csp_page: _html(csp_html, (("Content-Security-Policy", "sandbox allow-scripts"),)),
    }
    steps = frame_steps + data_steps + csp_steps + [
        Step("frames_done", "(page state)", None, resolves(2), href=APP)]
    return case_type("bridge_opaque_origins_run_nothing",
                     "a sandboxed iframe, a data: iframe and a CSP-sandboxed vendor page are refused",
                     pages, steps)


def _printed(step: str, seed: int, href: str) -> list:
    from .cases import printed
    version = Step(f"{step}_app_version", "app_version", None, resolves(VERSION), href=href)
    ticket = printed(f"{step}_print_raw", PRINTER_ADDRESS, 9100, Ticket(64, seed))
    ticket.href = href
    return [ticket, version]


def vendor_keeps_commands_case(case_type) -> object:
    """The vendor page stays on screen after navigations that never commit,
    and keeps its commands; history changes around a call keep it answered."""
    after_download = _printed("after_download_link", 110, APP)
    after_no_content = _printed("after_204_link", 111, APP)
    after_stop = _printed("after_window_stop", 112, APP)
    after_data = _printed("after_blocked_data_link", 113, APP)
    pushed = VENDOR + "/app/pushed"
    replaced = VENDOR + "/app/replaced#part"
    around_push = Step("call_then_push_state", "app_version", None, resolves(VERSION), href=pushed)
    after_replace = _printed("after_replace_state", 114, replaced)
    after_hash = Step("after_hash_change", "app_version", None, resolves(VERSION),
                      href=replaced.split("#")[0] + "#again")

    def follow(href: str) -> str:
        return "\n".join(["{ const link = document.createElement('a');",
                          f"  link.href = {json.dumps(href)}; link.textContent = 'x';",
                          "  document.body.appendChild(link); link.click(); }",
                          "await H.sleep(1500);"])

    body = "\n".join([
        follow(EXPORT), _calls(after_download),
        follow(NO_CONTENT), _calls(after_no_content),
        f"location.href = {json.dumps(SLOW)};", "await H.sleep(300);", "window.stop();",
        "await H.sleep(300);", _calls(after_stop),
        follow("data:text/html,<p>data</p>"), _calls(after_data),
        "const pending = H.call('call_then_push_state', 'app_version');",
        "history.pushState({}, '', '/app/pushed');",
        "await pending;",
        "history.replaceState({}, '', '/app/replaced#part');",
        _calls(after_replace),
        "location.hash = 'again';",
        call_js(after_hash.name, after_hash.command, None)])
    steps = after_download + after_no_content + after_stop + after_data + [around_push] + \
        after_replace + [after_hash]
    pages = {APP: page(body), EXPORT: ABANDONED_TARGETS["download"][1],
             NO_CONTENT: ABANDONED_TARGETS["no_content"][1], SLOW: ABANDONED_TARGETS["slow"][1]}
    return case_type("bridge_vendor_page_keeps_its_commands",
                     "after a download link, a 204 link, window.stop() and a blocked data: link the "
                     "vendor page still prints; calls around history changes are answered",
                     pages, steps, timeout=90.0)


def text_and_size_case(case_type) -> object:
    lone_low = "app_version\udc00"
    lone_high = "app_version\ud800"
    big_text = {"host": PRINTER_ADDRESS, "port": 9100, "data": "x"}
    steps = [
        Step("lone_low_surrogate_name", lone_low, None, rejects(not_allowed("app_version\ufffd"))),
        Step("lone_high_surrogate_name", lone_high, {}, rejects(not_allowed("app_version\ufffd"))),
        Step("payload_with_lone_surrogate", "print_raw", None, rejects_starting("invalid args `")),
        Step("oversized_text_payload", "print_raw", big_text, rejects(TOO_LARGE)),
        Step("oversized_bytes_payload", "print_raw", None, rejects(TOO_LARGE)),
        Step("still_answering", "app_version", None, resolves(VERSION)),
    ]
    for step in steps:
        step.href = APP
    valid_prefix = json.dumps({"host": PRINTER_ADDRESS, "port": 9100, "data": [1, 2, 3]})
    body = "\n".join([
        call_js(steps[0].name, lone_low, None),
        call_js(steps[1].name, lone_high, {}),
        # Straight to the native function, as a page bypassing invoke would:
        # the payload's valid prefix must not run.
        "{ const answer = await new Promise((resolve) => window.__bridgePost('print_raw',",
        f"    window.__bridgeInvokeKey, {json.dumps(valid_prefix)} + '\\uD800',",
        "    (ok, text) => resolve(ok ? { ok, value: JSON.parse(text) } : { ok, error: text })));",
        f"  await H.report({json.dumps(steps[2].name)}, answer); }}",
        "{ const args = { host: " + json.dumps(PRINTER_ADDRESS) + ", port: 9100,",
        "                 data: 'x'.repeat(9 * 1024 * 1024) };",
        f"  await H.report({json.dumps(steps[3].name)}, await H.invoke('print_raw', args)); }}",
        f"await H.report({json.dumps(steps[4].name)},",
        "               await H.invoke('print_raw', new Uint8Array(9 * 1024 * 1024)));",
        call_js(steps[5].name, "app_version", None)])
    return case_type("bridge_text_and_size",
                     "lone surrogates never shorten a name or payload; oversized calls are refused",
                     {APP: page(body)}, steps)


# Elements whose name the document exposes as a property of its own, over the
# built-in of that name in every script world.
NAMED_URL_ELEMENTS = {
    "img": '<img name="URL" alt="">',
    "form": '<form name="URL"></form>',
    "embed": '<embed name="URL" type="application/x-pelora-none">',
    "object": '<object name="URL" type="application/x-pelora-none"></object>',
    # A window of another origin: turning it into text throws.
    "cross_origin_iframe": '<iframe name="URL" src="https://pelora.localhost:8443/named-frame">'
                           '</iframe>',
}

# Waits for the named frame's document to be the other origin's, not the
# initial same-origin one.
_FRAME_LOADED = """
{ const frame = document.getElementsByName('URL')[0];
  if (frame instanceof HTMLIFrameElement) {
    await new Promise((resolve) => { frame.onload = resolve; });
  } }"""


def named_url_case(case_type) -> object:
    """Each vendor document has one element named URL and calls; then it
    moves on to the next, the last back to nowhere."""
    kinds = list(NAMED_URL_ELEMENTS)
    addresses = [f"{VENDOR}/named-url/{kind}" for kind in kinds]
    pages, steps = {}, []
    for index, kind in enumerate(kinds):
        href = addresses[index]
        mine = _printed(f"named_url_{kind}", 120 + index, href)
        then = (f"location.replace({json.dumps(addresses[index + 1])});"
                if index + 1 < len(addresses) else "")
        pages[href] = page("\n".join([_FRAME_LOADED, _calls(mine), then]),
                           extra_html=NAMED_URL_ELEMENTS[kind], title=f"named URL {kind}")
        steps += mine
    pages["https://pelora.localhost:8443/named-frame"] = "<!DOCTYPE html><p>another origin</p>"
    pages[APP] = page(f"location.replace({json.dumps(addresses[0])}); return;")
    return case_type("bridge_element_named_url",
                     "vendor documents with an img, form, embed, object or cross-origin iframe "
                     "named URL keep their commands", pages, steps, timeout=90.0)


# Where the vendor page goes while its call is in flight, and comes back from.
AWAY = {"same_site": VENDOR + "/away", "other_site": EVIL + "/away"}


def _slow_installer(row: str) -> str:
    return f"{VENDOR}/desktop/slow-{row.replace('_', '-')}.exe"


def left_and_back_case(case_type) -> object:
    """A vendor page served cacheable starts a slow install_update and goes
    to another page, which comes back once the call has been answered. The
    document that called never returns to wait for an answer it missed: the
    page is loaded afresh, and answered."""
    rows = list(AWAY)
    steps = [Step(f"back_from_{row}", "(page state)", None, resolves("loaded afresh"), href=APP)
             for row in rows]
    steps.append(Step("after_coming_back", "app_version", None, resolves(VERSION), href=APP))
    body = "\n".join([
        f"const rows = {json.dumps(rows)};",
        f"const away = {json.dumps(AWAY)};",
        f"const installers = {json.dumps({row: _slow_installer(row) for row in rows})};",
        "const visit = Number(sessionStorage.getItem('visit') || '0');",
        "sessionStorage.setItem('visit', String(visit + 1));",
        "if (visit > 0) {",
        "  await H.report('back_from_' + rows[visit - 1], { ok: true, value: 'loaded afresh' });",
        "}",
        "if (visit < rows.length) {",
        "  const row = rows[visit];",
        "  const pending = H.invoke('install_update', { url: installers[row] });",
        "  window.addEventListener('pageshow', async (event) => {",
        "    if (!event.persisted) return;",
        "    await H.report('back_from_' + row, { ok: true, value: 'restored from the cache' });",
        "    await H.report('in_flight_from_' + row, await pending);",
        "  });",
        "  await H.sleep(300);",
        "  location.href = away[row];",
        # No load of its own in flight as it goes, so that nothing but the
        # shell keeps the engine from caching it.
        "  await new Promise(() => {});",
        "}",
        call_js("after_coming_back", "app_version", None)])
    html_type = (("Content-Type", "text/html; charset=utf-8"),)
    pages = {APP: Shaped(200, html_type, page(body).encode("utf-8"), cache_control="max-age=3600")}
    for row, address in AWAY.items():
        pages[_slow_installer(row)] = Shaped(404, delay=1.0, raises=f"answered_{row}")
        # Back once the shell has had the installer's answer a while.
        pages[address] = page(f"await H.waitForFlag('answered_{row}'); await H.sleep(500);"
                              "history.back(); await new Promise(() => {});", title="away")
    return case_type("bridge_call_in_flight_across_back_and_forward",
                     "a cacheable vendor page that leaves with a call in flight and comes back is "
                     "loaded afresh, not left waiting", pages, steps, timeout=60.0)


def frame_runs_while_navigating_case(case_type) -> object:
    """A frame of another site starts navigating to a vendor page that the
    site holds back, and at once calls print_raw four times, each awaited and
    followed by a pause. Each call is refused, and the frame's script runs on
    while its navigation is pending: the vendor page is sent only once the
    frame has told its parent that it got through, and it then replaces the
    frame's document, so a frame held up until then never tells anyone."""
    frame = f"{EVIL}/frame-navigating"
    held = VENDOR + "/held-for-frame"
    steps = [Step(f"navigating_frame_print_raw_{i}", "print_raw", _ticket(130 + i),
                  rejects(not_allowed("print_raw"))) for i in range(4)]
    frame_body = "\n".join([
        f"location.href = {json.dumps(held)};",
        "const records = [];",
        *(f"records.push(await H.invoke('print_raw', {js_value(s.args)})); await H.sleep(300);"
          for s in steps),
        "parent.postMessage({ records }, '*');",
        "await new Promise(() => {});"])
    app_body = "\n".join([
        "const records = await new Promise((resolve) => window.addEventListener('message',",
        "    (event) => { if (event.data && event.data.records) resolve(event.data.records); }));",
        f"const names = {json.dumps([s.name for s in steps])};",
        "for (let i = 0; i < names.length; i++) await H.report(names[i], records[i]);",
        "await H.report('frame_got_through', { ok: true, value: true });"])
    pages = {
        frame: page(frame_body, title="navigating frame"),
        held: HeldUntilReported("frame_got_through",
                                _html(page("", title="the vendor page the frame asked for"))),
    }
    pages.update(_primed(f"{EVIL}/prime", APP + "?primed",
                         "const f = document.createElement('iframe');\n"
                         f"f.src = {json.dumps(frame)}; document.body.appendChild(f);\n" +
                         app_body))
    return case_type("bridge_frame_runs_while_its_navigation_is_pending",
                     "a foreign frame whose navigation to a vendor page is pending has each of its "
                     "calls refused and runs on", pages, steps, timeout=60.0)


def bridge_cases(case_type) -> list:
    return [foreign_frames_case(case_type), foreign_top_page_case(case_type),
            opaque_origins_case(case_type), vendor_keeps_commands_case(case_type),
            text_and_size_case(case_type), named_url_case(case_type),
            left_and_back_case(case_type), frame_runs_while_navigating_case(case_type)]
