#include "commands/seniat/seniat_capture_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pelora::commands {
namespace {

// The script as the tax portal's page must receive it, for the shipped
// endpoints, written out line by line. The no-break space is spelled as its
// UTF-8 bytes so that nothing but the character itself can match.
std::string expected_script(const std::string& field_id, const std::string& number) {
  const std::string lines[] = {
      "(function(){",
      "  if (window.top !== window) return;",
      "  function run(){",
      "    if (location.hostname !== 'contribuyente.seniat.gob.ve') return;",
      "    var f = document.getElementById('" + field_id + "');",
      "    if (!f) return;",
      "    var t = document.body.innerText || '';",
      "    var m = t.match(/[VEJGPC]\\d{9}[ \xC2\xA0]+\\S/);",
      "    if (m) { location.href = 'https://peloracloud.com/__seniat#' + "
      "encodeURIComponent(t.slice(m.index, m.index + 900)); return; }",
      "    if (!f.value) f.value = '" + number + "';",
      "    var c = document.getElementById('codigo');",
      "    if (c) c.focus();",
      "  }",
      "  if (document.readyState === 'loading') "
      "document.addEventListener('DOMContentLoaded', run); else run();",
      "})();",
  };
  std::string script;
  for (const std::string& line : lines) {
    if (!script.empty()) script += '\n';
    script += line;
  }
  return script;
}

TEST(SeniatCaptureScript, IsTheFifteenLinesByteForByte) {
  const std::string rif = seniat_capture_script("p_rif", "J123456789");
  EXPECT_EQ(rif, expected_script("p_rif", "J123456789"));
  const std::string cedula = seniat_capture_script("p_cedula", "12345678");
  EXPECT_EQ(cedula, expected_script("p_cedula", "12345678"));

  EXPECT_EQ(std::count(rif.begin(), rif.end(), '\n'), 14) << "15 lines, no final line feed";
  EXPECT_NE(rif.back(), '\n');
  EXPECT_EQ(rif.find("\\u00a0"), std::string::npos);
  EXPECT_EQ(rif.find("\\u00A0"), std::string::npos);
  EXPECT_EQ(rif.find('\t'), std::string::npos);
}

}  // namespace
}  // namespace pelora::commands
