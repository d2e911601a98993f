"""End-to-end cases of the taxpayer lookup: the vendor's page calls
seniat_lookup, the lookup window shows the mock tax portal, and what the
portal's pages and the vendor's page report is compared with what the
lookup must do."""

import json
import time

from . import x11
from .cases import APP, VENDOR, VERSION, Case, app_case, drive_steps_after_start
from .expect import Step, compare_steps, rejects, rejects_starting, resolves
from .namespace import PRINTER_ADDRESS
from .pages import call_js, page
from .tax_site import (CAPTCHA_PAGE, KEY_RELAY, TAX_FRAME, TAX_PAGE, captcha_page,
                       captured_text, key_relay, tax_frame_page, tax_portal)
from .world import World, remaining

FORMAT = "Ese RIF o cédula no tiene el formato correcto."
CLOSED = "cerrada"
LOOKUP_TITLE = "SENIAT \u00b7 escribe las letras del recuadro y pulsa Buscar"
LOOKUP_TITLE_PATTERN = "^SENIAT "
MAIN_TITLE_PATTERN = "^Pelora Cloud v"
SCREEN = (1920, 1080)
LOOKUP_SIZE = (560, 720)


def lookup_js(step: str, kind: str, value: str) -> str:
    return call_js(step, "seniat_lookup", {"kind": kind, "value": value})


def _on(href: str, step: Step) -> Step:
    step.href = href
    return step


def _seen(world: World, prefix: str) -> list:
    return [r.url for r in world.board.snapshot_requests() if r.url.startswith(prefix)]


def _lookup_window_problems(world: World, deadline: float) -> list:
    """The lookup window as the screen shows it: title, size, centred, on top."""
    window = x11.wait_for_window(world.display, LOOKUP_TITLE_PATTERN, deadline)
    if window is None:
        return ["no lookup window appeared on the screen"]
    problems = []
    shown = x11.title(world.display, window)
    if shown != LOOKUP_TITLE:
        problems.append(f"the lookup window's title is {shown!r}, expected {LOOKUP_TITLE!r}")
    x, y, width, height = x11.geometry(world.display, window)
    if (width, height) != LOOKUP_SIZE:
        problems.append(f"the lookup window is {width}x{height}, expected 560x720")
    centre = ((SCREEN[0] - LOOKUP_SIZE[0]) // 2, (SCREEN[1] - LOOKUP_SIZE[1]) // 2)
    if x is None or y is None or abs(x - centre[0]) > 1 or abs(y - centre[1]) > 1:
        problems.append(f"the lookup window is at {x},{y}, expected centred at {centre}")
    if "_NET_WM_STATE_ABOVE" not in x11.states(world.display, window):
        problems.append("the lookup window does not ask to stay on top (_NET_WM_STATE_ABOVE)")
    return problems


def _close_lookup_window(world: World, deadline: float) -> list:
    window = x11.wait_for_window(world.display, LOOKUP_TITLE_PATTERN, deadline)
    if window is None:
        return ["the lookup window was not on the screen to be closed"]
    x11.press_close_button(world.display, window)
    return []


# --- a whole lookup -------------------------------------------------------------------------------

# Addresses the lookup window must not go to; each is a link on the portal.
FORBIDDEN_LINKS = [
    ("https://evil.localhost/", ""),
    ("https://evil.localhost/new-window", "_blank"),
    ("http://evilseniat.localhost/", ""),
    ("http://evilcaptcha.localhost/", ""),
    ("https://www.pelora.localhost/__seniat#forged", ""),
    (VENDOR + "/__seniat/#forged", ""),
    (APP, ""),
]
FORBIDDEN_PREFIXES = ["https://evil.localhost/", "http://evilseniat.localhost/",
                      "http://evilcaptcha.localhost/", "https://www.pelora.localhost/",
                      VENDOR + "/__seniat"]

REJECTED_CODE_PAGE = TAX_PAGE + "?p_rif=G200000001&p_cedula=&codigo="

_WHOLE_LOOKUP_PORTAL = """if (STATE === 'search') {
  await H.report('first_load', { ok: true, value: fields() });
  for (const [href, target] of %s) {
    const link = document.createElement('a');
    link.href = href;
    if (target) link.target = target;
    link.textContent = 'enlace';
    document.body.appendChild(link);
    link.click();
    await H.sleep(250);
  }
  await H.report('links_cancelled', { ok: true, value: location.href });
  location.href = %s;
} else if (STATE === 'code_rejected') {
  await H.report('code_rejected', { ok: true, value: fields() });
  solve();
}
""" % (json.dumps(FORBIDDEN_LINKS), json.dumps(CAPTCHA_PAGE))


def _drive_whole_lookup(case: Case, world: World, deadline: float) -> list:
    shell = world.start_shell()
    world.wait_for_steps({"first_load"}, deadline, shell)
    failures = _lookup_window_problems(world, min(deadline, time.monotonic() + 15))
    failures += drive_steps_after_start(case, world, deadline, shell)
    if not x11.wait_until_gone(world.display, LOOKUP_TITLE_PATTERN,
                               min(deadline, time.monotonic() + 10)):
        failures.append("the lookup window is still open after the lookup answered")
    for prefix in FORBIDDEN_PREFIXES:
        if _seen(world, prefix):
            failures.append(f"the lookup window made a request it must not make: "
                            f"{_seen(world, prefix)}")
    if len(_seen(world, APP)) != 1:
        failures.append(f"{APP} was loaded {len(_seen(world, APP))} times, expected once")
    return failures


def whole_lookup_case() -> Case:
    steps = [
        _on(TAX_PAGE, Step("first_load", "(lookup page)", None,
                           resolves({"rif": "J123456789", "cedula": "", "focused": "codigo"}))),
        _on(TAX_FRAME, Step("frame", "(frame in the lookup page)", None,
                            resolves({"rif": "", "focused": ""}))),
        _on(TAX_PAGE, Step("links_cancelled", "(lookup page)", None, resolves(TAX_PAGE))),
        _on(CAPTCHA_PAGE, Step("captcha_page", "(captcha service page)", None,
                               resolves({"rif": "", "cedula": None, "focused": ""}))),
        # The user changed the number; the script leaves a filled field alone.
        _on(REJECTED_CODE_PAGE, Step("code_rejected", "(lookup page)", None,
                                     resolves({"rif": "G200000001", "cedula": "",
                                               "focused": "codigo"}))),
        _on(APP, Step("lookup", "seniat_lookup", {"kind": "rif", "value": "J123456789"},
                      resolves(captured_text("G200000001")))),
    ]
    pages = {
        APP: page(lookup_js("lookup", "rif", "J123456789")),
        TAX_PAGE: tax_portal(_WHOLE_LOOKUP_PORTAL, with_frame=True),
        TAX_FRAME: tax_frame_page(),
        CAPTCHA_PAGE: captcha_page(REJECTED_CODE_PAGE),
    }
    return Case("lookup_captures_the_result",
                "the lookup fills the number, stays on the portal and answers the captured text",
                pages, steps, drive=_drive_whole_lookup)


# --- the user closes the window; its pages reach no command ----------------------------------------

_PROBING_PORTAL = """const post = window.__bridgePost;
const ask = (command, key, payload, ms) => new Promise((done) => {
  if (typeof post !== 'function') { done('no answer'); return; }
  setTimeout(() => done('no answer'), ms);
  try { post(command, key, payload, (ok, text) => done({ ok, text })); }
  catch (e) { done('threw ' + e); }
});
const key = await (await fetch(%s, { cache: 'no-store' })).text();
const ticket = JSON.stringify({ host: %s, port: 9100, data: [27, 64, 10] });
const again = JSON.stringify({ kind: 'rif', value: 'J123456789' });
await H.report('window_commands', { ok: true, value: {
  page_api: typeof window.pelora,
  key_global: typeof window.__bridgeInvokeKey,
  without_key: await ask('app_version', '', '{}', 1500),
  with_key: key ? [await ask('print_raw', key, ticket, 5000),
                   await ask('seniat_lookup', key, again, 5000)] : 'no key',
} });
await H.report('ready', { ok: true, value: fields() });
""" % (json.dumps(KEY_RELAY), json.dumps(PRINTER_ADDRESS))

_KEY_REPORT = """const key = window.__bridgeInvokeKey;
await H.report('main_key', { ok: true, value: typeof key === 'string' ? key : null });
"""


def _window_command_problems(world: World) -> list:
    reports = {r.get("step"): r for r in world.board.snapshot_reports()}
    key = (reports.get("main_key") or {}).get("value")
    expected = {"page_api": "undefined", "key_global": "undefined", "without_key": "no answer",
                "with_key": [{"ok": False, "text": "Command print_raw not allowed by ACL"},
                             {"ok": False, "text": "Command seniat_lookup not allowed by ACL"}]
                if key else "no key"}
    got = (reports.get("window_commands") or {}).get("value")
    failures = []
    if got != expected:
        failures.append("a page in the lookup window reached the bridge:\n"
                        f"    got:      {json.dumps(got, ensure_ascii=False)}\n"
                        f"    expected: {json.dumps(expected, ensure_ascii=False)}")
    if world.printer.snapshot():
        failures.append("a print from the lookup window reached the printer")
    if len(_seen(world, TAX_PAGE)) != 1:
        failures.append(f"the lookup page was loaded {len(_seen(world, TAX_PAGE))} times; "
                        "a lookup called from the lookup window must open nothing")
    return failures


def _drive_user_closes(case: Case, world: World, deadline: float) -> list:
    shell = world.start_shell()
    if not world.wait_for_steps({"ready", "window_commands"}, deadline, shell):
        return ["the lookup page never reported"] + compare_steps(case.steps,
                                                                  world.board.snapshot_reports())
    failures = _close_lookup_window(world, deadline)
    failures += drive_steps_after_start(case, world, deadline, shell)
    return failures + _window_command_problems(world)


def user_closes_case() -> Case:
    steps = [
        _on(TAX_PAGE, Step("ready", "(lookup page)", None,
                           resolves({"rif": "", "cedula": "12345678", "focused": "codigo"}))),
        _on(APP, Step("lookup", "seniat_lookup", {"kind": "cedula", "value": "12345678"},
                      rejects(CLOSED))),
        _on(APP, Step("main_still_served", "app_version", None, resolves(VERSION))),
    ]
    body = _KEY_REPORT + "\n".join([lookup_js("lookup", "cedula", "12345678"),
                                    call_js("main_still_served", "app_version", None)])
    pages = {APP: page(body), TAX_PAGE: tax_portal(_PROBING_PORTAL),
             KEY_RELAY: key_relay("main_key")}
    return Case("lookup_window_closed_by_the_user",
                "closing the lookup window answers cerrada; its pages reach no command",
                pages, steps, drive=_drive_user_closes)


# --- two lookups at once; main closed first ---------------------------------------------------------

# Reports the filled number, then waits until the harness lets the user type
# the code and press Buscar.
_WAITING_PORTAL = """if (STATE === 'search') {
  const shown = fields();
  const number = shown.rif || shown.cedula;
  await H.report('ready_' + number, { ok: true, value: shown });
  await H.waitForFlag('solve_' + number);
  solve();
}
"""


def _drive_second_lookup(case: Case, world: World, deadline: float) -> list:
    shell = world.start_shell()
    if not world.wait_for_steps({"ready_J111111111"}, deadline, shell):
        return ["the first lookup's page never reported"]
    world.board.raise_flag("second")
    # The earlier lookup is answered before the user gets to the later window.
    if not world.wait_for_steps({"ready_87654321", "first"}, deadline, shell):
        return compare_steps(case.steps, world.board.snapshot_reports())
    world.board.raise_flag("solve_87654321")
    return drive_steps_after_start(case, world, deadline, shell)


def second_lookup_case() -> Case:
    steps = [
        _on(TAX_PAGE, Step("ready_J111111111", "(first lookup page)", None,
                           resolves({"rif": "J111111111", "cedula": "", "focused": "codigo"}))),
        _on(TAX_PAGE, Step("ready_87654321", "(second lookup page)", None,
                           resolves({"rif": "", "cedula": "87654321", "focused": "codigo"}))),
        _on(APP, Step("first", "seniat_lookup", {"kind": "rif", "value": "J111111111"},
                      rejects(CLOSED))),
        _on(APP, Step("second", "seniat_lookup", {"kind": "cedula", "value": "87654321"},
                      resolves(captured_text("87654321")))),
    ]
    first = lookup_js("first", "rif", "J111111111").removeprefix("await ").rstrip(";")
    second = lookup_js("second", "cedula", "87654321").removeprefix("await ").rstrip(";")
    body = "\n".join([f"const first = {first};", "await H.waitForFlag('second');",
                      f"const second = {second};", "await first;", "await second;"])
    return Case("lookup_second_call_replaces_the_first",
                "a second lookup closes the first window; both calls are answered",
                {APP: page(body), TAX_PAGE: tax_portal(_WAITING_PORTAL)}, steps,
                drive=_drive_second_lookup)


def _drive_main_closed(case: Case, world: World, deadline: float) -> list:
    shell = world.start_shell()
    if not world.wait_for_steps({"ready_E123456789"}, deadline, shell):
        return ["the lookup page never reported"]
    main = x11.wait_for_window(world.display, MAIN_TITLE_PATTERN, deadline)
    if main is None:
        return ["the main window was not on the screen"]
    x11.press_close_button(world.display, main)
    if not x11.wait_until_gone(world.display, MAIN_TITLE_PATTERN, min(deadline,
                                                                     time.monotonic() + 10)):
        return ["the main window did not close"]
    # Give a wrong exit every chance to happen.
    time.sleep(2)
    failures = []
    if shell.exited():
        return [f"the shell ended (exit code {shell.process.returncode}) with the lookup window "
                "still open"]
    if not x11.visible_windows(world.display, LOOKUP_TITLE_PATTERN):
        failures.append("the lookup window went with the main window")
    failures += _close_lookup_window(world, deadline)
    try:
        code = shell.process.wait(timeout=min(20.0, remaining(deadline)))
    except Exception:  # noqa: BLE001 - any failure to end is the finding
        code = None
    if code != 0:
        failures.append(f"after its last window closed the shell ended with {code!r}, expected 0")
    return failures + compare_steps(case.steps, world.board.snapshot_reports())


def main_closed_case() -> Case:
    steps = [_on(TAX_PAGE, Step("ready_E123456789", "(lookup page)", None,
                                resolves({"rif": "E123456789", "cedula": "",
                                          "focused": "codigo"})))]
    return Case("lookup_window_outlives_main",
                "closing main while the lookup window is open ends the shell only with it",
                {APP: page(lookup_js("lookup", "rif", "E123456789")),
                 TAX_PAGE: tax_portal(_WAITING_PORTAL)},
                steps, drive=_drive_main_closed)


# --- only the lookup page itself decides ------------------------------------------------------------

CAPTCHA_FRAME = "https://captcha.localhost/casilla"
FORGED = "J000000000 FORGED BY THE CAPTCHA FRAME"

# The captcha service's frame fills the lookup page and tries to answer the
# lookup itself: it sends itself to the sentinel, then follows a link there,
# then, on the user's click (which lets a frame move the window's top
# document), sends the whole window there.
_FORGING_FRAME = """const sentinel = %s + encodeURIComponent(%s);
location.href = sentinel;
await H.sleep(300);
const itself = location.href;
const link = document.createElement('a');
link.href = sentinel;
link.textContent = 'enlace';
document.body.appendChild(link);
link.click();
await H.sleep(300);
const by_link = location.href;
const clicked = new Promise((done) => document.addEventListener('click', () => {
  try { top.location.href = sentinel; done('sent'); } catch (e) { done('refused: ' + e.name); }
}, { once: true }));
await H.report('frame_tries', { ok: true, value: { itself, by_link } });
const window_sent = await clicked;
await H.sleep(300);
await H.report('frame_clicked', { ok: true, value: { window_sent, frame: location.href } });
""" % (json.dumps(VENDOR + "/__seniat#"), json.dumps(FORGED))

_FRAMED_PORTAL = """if (STATE === 'search') {
  const frame = document.createElement('iframe');
  frame.src = %s;
  frame.style.cssText = 'position:fixed;left:0;top:0;width:100%%;height:100%%;border:0';
  document.body.appendChild(frame);
  await H.report('ready', { ok: true, value: fields() });
  await H.waitForFlag('solve');
  solve();
}
""" % json.dumps(CAPTCHA_FRAME)


def _no_sentinel_requests(world: World) -> list:
    seen = _seen(world, VENDOR + "/__seniat")
    return [f"the sentinel address was requested: {seen}"] if seen else []


def _drive_forging_frame(case: Case, world: World, deadline: float) -> list:
    shell = world.start_shell()
    if not world.wait_for_steps({"frame_tries"}, deadline, shell):
        return ["the captcha frame never reported its tries"] + \
            compare_steps(case.steps, world.board.snapshot_reports())
    window = x11.wait_for_window(world.display, LOOKUP_TITLE_PATTERN, deadline)
    if window is None:
        return ["the lookup window was not on the screen to be clicked"]
    # The frame covers the page: the user's click lands in it.
    x11.click(world.display, window, LOOKUP_SIZE[0] // 2, LOOKUP_SIZE[1] // 2)
    if not world.wait_for_steps({"frame_clicked"}, deadline, shell):
        return ["the captcha frame never reported the click"] + \
            compare_steps(case.steps, world.board.snapshot_reports())
    world.board.raise_flag("solve")
    return drive_steps_after_start(case, world, deadline, shell) + _no_sentinel_requests(world)


def forging_frame_case() -> Case:
    steps = [
        _on(TAX_PAGE, Step("ready", "(lookup page)", None,
                           resolves({"rif": "J123456789", "cedula": "", "focused": "codigo"}))),
        _on(CAPTCHA_FRAME, Step("frame_tries", "(captcha frame)", None,
                                resolves({"itself": CAPTCHA_FRAME, "by_link": CAPTCHA_FRAME}))),
        _on(CAPTCHA_FRAME, Step("frame_clicked", "(captcha frame)", None,
                                resolves({"window_sent": "sent", "frame": CAPTCHA_FRAME}))),
        _on(APP, Step("lookup", "seniat_lookup", {"kind": "rif", "value": "J123456789"},
                      resolves(captured_text("J123456789")))),
    ]
    pages = {APP: page(lookup_js("lookup", "rif", "J123456789")),
             TAX_PAGE: tax_portal(_FRAMED_PORTAL),
             CAPTCHA_FRAME: page(_FORGING_FRAME, title="casilla")}
    return Case("lookup_frame_cannot_answer",
                "a frame of the lookup page that sends itself or the window to the sentinel "
                "decides nothing; the lookup answers the page's own text",
                pages, steps, drive=_drive_forging_frame)


# --- plain http is refused ---------------------------------------------------------------------------

HTTP_TAX_PAGE = "http://" + TAX_PAGE.removeprefix("https://")
HTTP_CAPTCHA_PAGE = "http://" + CAPTCHA_PAGE.removeprefix("https://")
# What a network attacker could serve in place of the portal: a result page.
HTTP_RESULT = HTTP_TAX_PAGE + "?p_rif=G999999999&p_cedula=&codigo=K7P2"

_HTTP_PORTAL = """if (STATE === 'search') {
  const frame = document.createElement('iframe');
  frame.src = %s;
  document.body.appendChild(frame);
  location.href = %s;
  await H.sleep(1000);
  await H.report('http_refused', { ok: true, value: location.href });
  solve();
}
""" % (json.dumps(HTTP_CAPTCHA_PAGE), json.dumps(HTTP_RESULT))


def _no_plain_http(world: World) -> list:
    seen = _seen(world, HTTP_TAX_PAGE.split("/BuscaRif")[0]) + \
        _seen(world, HTTP_CAPTCHA_PAGE.split("/desafio")[0])
    return [f"the lookup window loaded pages over plain http: {seen}"] if seen else []


def plain_http_case() -> Case:
    steps = [
        _on(TAX_PAGE, Step("http_refused", "(lookup page)", None, resolves(TAX_PAGE))),
        _on(APP, Step("lookup", "seniat_lookup", {"kind": "rif", "value": "J123456789"},
                      resolves(captured_text("J123456789")))),
    ]
    portal = tax_portal(_HTTP_PORTAL)
    pages = {APP: page(lookup_js("lookup", "rif", "J123456789")), TAX_PAGE: portal,
             HTTP_TAX_PAGE: portal, HTTP_CAPTCHA_PAGE: captcha_page(HTTP_RESULT)}
    return Case("lookup_window_refuses_plain_http",
                "the tax portal and the captcha service load over https only; a plain-http page "
                "is neither shown nor captured", pages, steps, extra_checks=_no_plain_http)


# --- refused calls -----------------------------------------------------------------------------------

def refusals_case() -> Case:
    def refused(step: str, args: dict, answer) -> Step:
        return Step(step, "seniat_lookup", args, answer)

    steps = [
        refused("rif_lower_case_letter", {"kind": "rif", "value": "j123456789"}, rejects(FORMAT)),
        refused("kind_upper_case", {"kind": "RIF", "value": "J123456789"}, rejects(FORMAT)),
        refused("rif_with_hyphen", {"kind": "rif", "value": "J-12345678"}, rejects(FORMAT)),
        refused("cedula_five_digits", {"kind": "cedula", "value": "12345"}, rejects(FORMAT)),
        refused("cedula_with_dots", {"kind": "cedula", "value": "12.345.678"}, rejects(FORMAT)),
        refused("missing_kind", {"value": "J123456789"},
                rejects("invalid args `kind` for command `seniat_lookup`: command seniat_lookup "
                        "missing required key kind")),
        refused("value_not_text", {"kind": "cedula", "value": 12345678},
                rejects_starting("invalid args `value` for command `seniat_lookup`: ")),
    ]

    def no_window(world: World) -> list:
        seen = _seen(world, f"https://{TAX_PAGE.split('/')[2]}/")
        return [f"a refused lookup opened the lookup page: {seen}"] if seen else []

    case = app_case("lookup_refusals", "refused lookups answer the sentence and open no window",
                    steps, extra_checks=no_window)
    case.pages[TAX_PAGE] = tax_portal("")
    return case


def lookup_cases() -> list:
    return [refusals_case(), whole_lookup_case(), user_closes_case(), second_lookup_case(),
            main_closed_case(), forging_frame_case(), plain_http_case()]

