"""The mock tax portal and captcha service that the lookup window visits: the
taxpayer-lookup page with its search fields, captcha field and Buscar button,
which shows a taxpayer's RIF line once a search is sent with a code, and a
page on the captcha service's host. Each page runs a behaviour of the case's
once the document is parsed (after the shell's own page script has run)."""

import html
import json
from urllib.parse import parse_qs, quote

from .pages import page

TAX_HOST = "contribuyente.seniat.localhost"
TAX_PAGE = f"https://{TAX_HOST}/BuscaRif/BuscaRif.jsp"
TAX_FRAME = f"https://{TAX_HOST}/BuscaRif/marco.jsp"
KEY_RELAY = f"https://{TAX_HOST}/BuscaRif/clave"
CAPTCHA_PAGE = "https://captcha.localhost/desafio"
CAPTCHA_CODE = "K7P2"

# Runs before every behaviour: waits for the parsed document and gives the
# behaviour a few words for what it looks at.
_PRELUDE = """await new Promise((go) => document.readyState === 'loading'
  ? document.addEventListener('DOMContentLoaded', go) : go());
const field = (id) => { const e = document.getElementById(id); return e ? e.value : null; };
const focused = () => (document.activeElement && document.activeElement.id) || '';
const fields = () => ({ rif: field('p_rif'), cedula: field('p_cedula'), focused: focused() });
const solve = () => {
  document.getElementById('codigo').value = %s;
  document.getElementById('buscar').submit();
};
""" % json.dumps(CAPTCHA_CODE)


def taxpayer_text(number: str) -> str:
    """What the portal shows for a number: a RIF line (a RIF, a no-break
    space for a RIF search or a space for a cédula, a name), a second RIF
    further down, and enough text to go past 900 characters."""
    rif = number if number[:1].isalpha() else "V" + number.zfill(9)
    separator = "\u00a0" if number[:1].isalpha() else " "
    lines = [f"{rif}{separator}FARMACIA LOS ÁNGELES 24/7, C.A. & ASOCIADOS #1 (100% «sana»)",
             "Condición: Contribuyente Ordinario; agente de retención del IVA: 75%",
             "J999999999 OTRA FARMACIA, C.A."]
    lines += ["Actividad económica: comercio al por menor de productos farmacéuticos."] * 14
    return "\n".join(lines)


def captured_text(number: str) -> str:
    """What the lookup answers: the first 900 characters of the page text from
    the RIF on (every character here is one UTF-16 unit), percent-encoded as
    encodeURIComponent does."""
    return quote(taxpayer_text(number)[:900], safe="-_.!~*'()")


def _form(rif: str, cedula: str) -> str:
    return f"""<form id="buscar" method="get" action="/BuscaRif/BuscaRif.jsp">
<label>RIF <input id="p_rif" name="p_rif" value="{html.escape(rif)}"></label>
<label>Cédula <input id="p_cedula" name="p_cedula" value="{html.escape(cedula)}"></label>
<label>Letras del recuadro <input id="codigo" name="codigo" autocomplete="off"></label>
<button type="submit">Buscar</button>
</form>"""


def tax_portal(behaviour_js: str, with_frame: bool = False):
    """The lookup page as a page of the mock site. behaviour_js runs on every
    load; it sees STATE: 'search' (no search sent yet), 'code_rejected' (sent
    without a code) or 'result' (the RIF line is shown)."""
    def render(query: str, _board) -> str:
        sent = parse_qs(query, keep_blank_values=True)
        rif, cedula = sent.get("p_rif", [""])[0], sent.get("p_cedula", [""])[0]
        code = sent.get("codigo", [None])[0]
        state, message, result = "search", "", ""
        if code == "":
            state, message = "code_rejected", "<p>El código no coincide con el de la imagen.</p>"
        elif code is not None:
            state, result = "result", taxpayer_text(rif or cedula)
        frame = '<iframe src="/BuscaRif/marco.jsp" width="300" height="90"></iframe>' \
            if with_frame and state == "search" else ""
        extra = "\n".join([_form(rif, cedula), message, frame,
                           f'<pre id="resultado">{html.escape(result)}</pre>'])
        body = f"const STATE = {json.dumps(state)};\n" + _PRELUDE + behaviour_js
        return page(body, extra_html=extra, title="Consulta de RIF")
    return render


def tax_frame_page() -> str:
    """A frame inside the lookup page with fields of the same ids; the shell's
    page script must leave it alone."""
    body = _PRELUDE + """await H.sleep(300);
await H.report('frame', { ok: true, value: { rif: field('p_rif'), focused: focused() } });"""
    return page(body, extra_html='<input id="p_rif"> <input id="codigo">', title="marco")


def captcha_page(then_href: str) -> str:
    """A page of the captcha service that shows fields and a RIF line like the
    portal's; it reports what it holds and moves on to then_href."""
    body = _PRELUDE + f"""await H.sleep(400);
await H.report('captcha_page', {{ ok: true, value: fields() }});
location.href = {json.dumps(then_href)};"""
    extra = '<input id="p_rif"> <input id="codigo">\n<pre>J123456789 DESAFIO SUPERADO</pre>'
    return page(body, extra_html=extra, title="Desafío")


def key_relay(step: str):
    """Hands the lookup window's page what the main window's page reported
    under step: the bridge key a page of the main window can read."""
    def render(_query: str, board) -> str:
        for report in board.snapshot_reports():
            if report.get("step") == step and isinstance(report.get("value"), str):
                return report["value"]
        return ""
    return render
