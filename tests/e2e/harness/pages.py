"""Pages of the mock vendor site. Each runs its calls through the shell's page
API, window.pelora.invoke, and posts what it received to /report on its own
origin; the harness compares."""

import json
from dataclasses import dataclass
from typing import Any, Optional

_LIBRARY = r"""
const H = {
  sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); },
  async report(step, record) {
    const body = JSON.stringify(Object.assign({ step, href: location.href }, record));
    for (let attempt = 0; attempt < 5; attempt++) {
      try {
        const answer = await fetch('/report', { method: 'POST', body, cache: 'no-store',
                                                headers: { 'Content-Type': 'text/plain' } });
        if (answer.ok) return;
      } catch (e) { /* the server may still be busy; try again */ }
      await H.sleep(100);
    }
  },
  async api() {
    for (let i = 0; i < 100; i++) {
      if (window.pelora && typeof window.pelora.invoke === 'function') return window.pelora;
      await H.sleep(50);
    }
    throw 'harness: window.pelora.invoke does not exist on ' + location.href;
  },
  describe(e) {
    if (typeof e === 'string') return e;
    return { not_a_string: Object.prototype.toString.call(e),
             text: String(e && e.message !== undefined ? e.message : e) };
  },
  async invoke(command, args) {
    const api = await H.api();
    const started = performance.now();
    try {
      const value = await (args === undefined ? api.invoke(command) : api.invoke(command, args));
      return { ok: true, value: value === undefined ? { undefined_value: true } : value,
               ms: performance.now() - started };
    } catch (e) {
      return { ok: false, error: H.describe(e), ms: performance.now() - started };
    }
  },
  async call(step, command, args) {
    let record;
    try { record = await H.invoke(command, args); }
    catch (e) { record = { ok: false, error: H.describe(e) }; }
    await H.report(step, record);
    return record;
  },
  ticket(length, seed) {
    const bytes = new Array(length);
    for (let i = 0; i < length; i++) bytes[i] = (i * 131 + seed * 17 + (i >> 8)) & 255;
    return bytes;
  },
  async waitForFlag(name) {
    for (;;) {
      try {
        const answer = await fetch('/poll?flag=' + encodeURIComponent(name), { cache: 'no-store' });
        if ((await answer.text()) === 'go') return;
      } catch (e) { /* retry */ }
      await H.sleep(150);
    }
  },
};
"""


def ticket_bytes(length: int, seed: int) -> bytes:
    """The same bytes as H.ticket(length, seed) on the page."""
    return bytes(((i * 131 + seed * 17 + (i >> 8)) & 255) for i in range(length))


@dataclass(frozen=True)
class Ticket:
    """A ticket the page builds itself, so that half a megabyte of numbers
    need not travel inside the page's source."""

    length: int
    seed: int

    def data(self) -> bytes:
        return ticket_bytes(self.length, self.seed)


def js_value(value: Any) -> str:
    """The value as JavaScript source; Tickets become H.ticket calls. The text
    is pure ASCII, so no character can end the script element early."""
    if isinstance(value, Ticket):
        return f"H.ticket({value.length}, {value.seed})"
    if isinstance(value, dict):
        return "{" + ", ".join(f"{json.dumps(k)}: {js_value(v)}" for k, v in value.items()) + "}"
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(js_value(v) for v in value) + "]"
    return json.dumps(value, ensure_ascii=True).replace("</", "<\\/")


def call_js(step: str, command: str, args: Optional[dict]) -> str:
    rendered = "undefined" if args is None else js_value(args)
    return f"await H.call({json.dumps(step)}, {json.dumps(command)}, {rendered});"


def _run_body(body_js: str) -> str:
    """Runs body_js, reports a thrown error as the step __page_error__, and
    ends by reporting __done__."""
    return f"""(async () => {{
  try {{
{body_js}
  }} catch (e) {{
    await H.report('__page_error__', {{ ok: false, error: H.describe(e) }});
  }}
  await H.report('__done__', {{}});
}})();"""


def page(body_js: str, extra_html: str = "", title: str = "Pelora mock") -> str:
    """A page that runs body_js once loaded, reports a thrown error as the
    step __page_error__, and ends by reporting __done__."""
    return f"""<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>{title}</title></head>
<body>
<p>{title}</p>
{extra_html}
<script>
{_LIBRARY}
{_run_body(body_js)}
</script>
</body></html>
"""


def hop_page(landing_href: str, target: str, body_js: str) -> str:
    """Runs body_js only where location.href is landing_href; anywhere else
    it replaces itself with target, so one page serves as /app and as the
    page being tested."""
    return f"""<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>Pelora mock</title></head>
<body>
<script>
{_LIBRARY}
if (location.href !== {json.dumps(landing_href)}) {{
  location.replace({json.dumps(target)});
}} else {{
{_run_body(body_js)}
}}
</script>
</body></html>
"""
