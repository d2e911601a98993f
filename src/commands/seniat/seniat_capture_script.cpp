/*
 * Builds the two JavaScript texts of the lookup window by joining strings: the page script, line
 * by line with a newline between lines, and the reader expression, which looks for the same RIF
 * pattern and takes the same 900-unit slice, so the filter reads what the page script would have
 * sent.
 */
#include "commands/seniat/seniat_capture_script.h"

#include "config/endpoints.h"

namespace pelora::commands {

std::string seniat_capture_script(std::string_view field_id, std::string_view number) {
  std::string script;
  const auto line = [&script](std::string_view text) {
    // No newline before the first line, so the script starts with its opening parenthesis.
    if (!script.empty()) script += '\n';
    script += text;
  };
  const auto joined = [](std::string_view before, std::string_view value, std::string_view after) {
    std::string text(before);
    text += value;
    text += after;
    return text;
  };
  line("(function(){");
  // Only the top document acts, so frames such as the captcha service's do nothing.
  line("  if (window.top !== window) return;");
  line("  function run(){");
  line(joined("    if (location.hostname !== '", config::tax_portal_host, "') return;"));
  line(joined("    var f = document.getElementById('", field_id, "');"));
  line("    if (!f) return;");
  line("    var t = document.body.innerText || '';");
  // The page separates the RIF from the name with a space or a no-break
  // space; the latter goes into the pattern as the character itself.
  line(R"(    var m = t.match(/[VEJGPC]\d{9}[ )"
       "\u00A0"
       R"(]+\S/);)");
  line(joined("    if (m) { location.href = '", config::vendor_origin,
              "/__seniat#' + encodeURIComponent(t.slice(m.index, m.index + 900)); return; }"));
  // The number is put in only when the field is empty, so what the user typed stays.
  line(joined("    if (!f.value) f.value = '", number, "';"));
  line("    var c = document.getElementById('codigo');");
  line("    if (c) c.focus();");
  line("  }");
  line(
      "  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', "
      "run); else run();");
  line("})();");
  return script;
}

std::string seniat_result_reader_script(std::string_view field_id) {
  std::string script = "(function(){\n";
  script += "  if (location.protocol !== 'https:' || location.hostname !== '";
  script += config::tax_portal_host;
  script += "') return null;\n";
  script += "  if (!document.getElementById('";
  script += field_id;
  script += "')) return null;\n";
  script += "  var t = (document.body && document.body.innerText) || '';\n";
  script += "  var m = t.match(/[VEJGPC]\\d{9}[ \\u00a0]+\\S/);\n";
  script += "  return m ? encodeURIComponent(t.slice(m.index, m.index + 900)) : null;\n";
  // No semicolon or trailing newline: the text is an expression whose value is the result.
  script += "})()";
  return script;
}

}  // namespace pelora::commands
