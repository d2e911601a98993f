// Reads a table of addresses with a WHATWG URL implementation (Node's global
// URL) and writes what it makes of each to tests/platform/url_reference.json,
// which the C++ URL parser must reproduce row by row. Run after changing the
// table: node tools/url_reference/generate.mjs
//
// `inputs` are read identically by every conforming implementation.
// `idna2008_refused` are hosts that UTS #46 admits but IDNA2008 forbids (the
// engine resolves them, the shell's IDNA library refuses them): the C++
// parser must fail on them, so that every decision on them is a refusal.

import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const output = join(here, "..", "..", "tests", "platform", "url_reference.json");

const inputs = [
  // Plain addresses.
  "https://peloracloud.com/app",
  "https://peloracloud.com/app?x=1#top",
  "https://peloracloud.com",
  "HTTPS://PeloraCloud.COM/App",
  "https://user:pw@peloracloud.com/app",

  // Backslash separates the path in special schemes, and only there.
  "https://evil.com\\@peloracloud.com/",
  "https://evil.com\\peloracloud.com/",
  "https:\\\\evil.com\\x",
  "https:/\\/\\peloracloud.com",
  "https:peloracloud.com/app",
  "https:///peloracloud.com/app",
  "https://peloracloud.com\\a\\..\\b",
  "ws:\\\\peloracloud.com\\socket",
  "foo://evil.com\\@peloracloud.com/",
  "https://evil.com%5C@peloracloud.com/",

  // Credentials: the last '@' ends them.
  "https://peloracloud.com@evil.com/",
  "https://a@b@peloracloud.com/",
  "https://u:p:q@a@b/",
  "https://@peloracloud.com/",
  "https://:@peloracloud.com/",
  "https://u@/x",
  "https://user name:p w@peloracloud.com/",

  // Surrounding C0 controls and spaces go; tabs and newlines go everywhere.
  "  https://peloracloud.com/  ",
  "\u0000\u001f https://peloracloud.com/app\u0001 ",
  "\thttps://pelora\tcloud.com/app\n",
  "https://peloracloud.com/a\r\nb",
  "java\nscript:alert(1)",
  "h\tt\ntps://peloracloud.com/",
  "\u00a0https://peloracloud.com/",

  // Hosts: percent-decoding, full-width forms, ideographic full stops, IDNA.
  "https://%70eloracloud.com/",
  "https://peloracloud%2Ecom/",
  "https://\uff50\uff45\uff4c\uff4f\uff52\uff41\uff43\uff4c\uff4f\uff55\uff44.com/",
  "https://\uff30\uff25\uff2c\uff2f\uff32\uff21\uff23\uff2c\uff2f\uff35\uff24\uff0e\uff43\uff4f\uff4d/",
  "https://peloracloud\u3002com/",
  "https://peloracloud\uff61com/",
  "https://pelora\u00adcloud.com/",
  "https://b\u00fccher.de/",
  "https://B\u00dcCHER.de/",
  "https://fa\u00df.de/",
  "https://xn--bcher-kva.de/",
  "https://XN--BCHER-KVA.de/",
  "https://%C3%A9.com/",
  "https://\u0645\u062b\u0627\u0644.\u0625\u062e\u062a\u0628\u0627\u0631/",
  "https://xn--a.com/",
  "https://xn--.com/",
  "https://a\u200db.com/",
  "https://%ff.com/",
  "https://peloracloud.com./",
  "https://a..b/",
  "https://.a/",
  "https://-a.com/",
  "https://a_b.com/",
  "https://a%00b/",
  "https://a%2fb/",
  "https://a b/",
  "https://a<b/",
  "https://a^b/",
  "https://a|b/",
  "https://a%25b/",
  "https://a\u007fb/",
  "https://\uff05\uff14\uff11.com/",
  "https://pelora\uff0fcloud.com/",
  "https:// /",
  "https://",
  "https://:443/",

  // IPv4 in its number forms.
  "http://127.0.0.1/",
  "http://0x7f.1/",
  "http://0x7F.0.0.1/",
  "http://0177.0.0.1/",
  "http://2130706433/",
  "http://0x7f000001/",
  "http://127.1/",
  "http://127.0.1/",
  "http://192.168.0.257/",
  "http://192.168.257/",
  "http://1.2.3.4.5/",
  "http://1.2.3.4./",
  "http://1.2.3.0x100/",
  "http://0x100000000/",
  "http://4294967295/",
  "http://4294967296/",
  "http://1.2.3.09/",
  "http://09.com/",
  "http://a.09/",
  "http://a.0x/",
  "http://0x/",
  "http://1..2/",
  "http://%31%32%37.0.0.1/",
  "http://\uff11\uff12\uff17.0.0.1/",
  "http://127.0.0.1%2e/",
  "http://999999999999999999999999/",
  "foo://0x7f.1/",

  // IPv6.
  "http://[::1]/",
  "http://[0:0:0:0:0:0:0:1]/",
  "http://[1:0:0:2::3:0]/",
  "http://[1:0:0:0:2:0:0:3]/",
  "http://[::]/",
  "http://[::ffff:1.2.3.4]/",
  "http://[::127.0.0.1]/",
  "http://[0:0:0:0:0:ffff:7f00:1]/",
  "http://[ABCD:EF01:2345:6789:ABCD:EF01:2345:6789]/",
  "http://[1::]:8080/",
  "http://[1:2:3:4:5:6:7:8:9]/",
  "http://[1::2::3]/",
  "http://[::1.2.3]/",
  "http://[::1.2.3.04]/",
  "http://[::256.0.0.1]/",
  "http://[12345::]/",
  "http://[:1]/",
  "http://[1:]/",
  "http://[::1]x/",
  "http://[::1/",
  "http://::1]/",
  "http://[%3A%3A1]/",
  "foo://[::1]/",

  // Ports.
  "https://peloracloud.com:443/app",
  "https://peloracloud.com:0443/app",
  "https://peloracloud.com:8443/app",
  "https://peloracloud.com:/app",
  "http://peloracloud.com:80/",
  "http://peloracloud.com:443/",
  "ws://peloracloud.com:80/",
  "wss://peloracloud.com:443/",
  "ftp://peloracloud.com:21/",
  "foo://peloracloud.com:80/",
  "https://peloracloud.com:0/",
  "https://peloracloud.com:65535/",
  "https://peloracloud.com:65536/",
  "https://peloracloud.com:99999999999999999999/",
  "https://peloracloud.com:-1/",
  "https://peloracloud.com:44a/",
  "https://peloracloud.com:443:443/",

  // Paths: dot segments and the path percent-encode set.
  "https://peloracloud.com/a/./b/../c",
  "https://peloracloud.com/a/%2e/b/%2E%2e/c/.%2E/",
  "https://peloracloud.com/../../x",
  "https://peloracloud.com/a/..",
  "https://peloracloud.com/a/.",
  "https://peloracloud.com/..%2f",
  "https://peloracloud.com/%2e%2e%2f__seniat",
  "https://peloracloud.com/__seniat/..",
  "https://peloracloud.com/__SENIAT",
  "https://peloracloud.com/a b\"<>`{}|^'#",
  "https://peloracloud.com/\u00e9/\u4e2d",
  "https://peloracloud.com/%zz/%41",
  "https://peloracloud.com/a?b",
  "https://peloracloud.com//double//slash",
  "https://peloracloud.com/\u0001\u007f",
  "foo://host/a/../b/./c",
  "foo:/a/../b",
  "foo:/.//p",
  "foo:/..//p",

  // Query and fragment encode sets.
  "https://peloracloud.com/?q=a b\"<>`{}|^'",
  "foo://h/?q=a b\"<>`{}|^'",
  "https://peloracloud.com/#f a\"<>`{}|^'",
  "https://peloracloud.com/?\u00e9#\u00e9",
  "https://peloracloud.com/?",
  "https://peloracloud.com/#",
  "https://peloracloud.com/?#",
  "https://peloracloud.com/#a?b#c",
  "https://peloracloud.com/__seniat#J123456789%20A%C3%91O",
  "https://peloracloud.com/__seniat?x=1#abc",
  "https://peloracloud.com/?a#b\u0000c",

  // Schemes that are not special: opaque paths and opaque hosts.
  "about:blank",
  "ABOUT:srcdoc",
  "about:blank  ?x",
  "about:blank#top",
  "data:text/html,<b>hi</b>",
  "data:text/html,hi?x#y",
  "data:,a\u00e9 b",
  "blob:https://peloracloud.com/1234",
  "javascript:alert(1)",
  "javascript:alert(1)//\u00e9",
  "mailto:Joe@Example.COM?subject=hi there",
  "web+demo:x\\y",
  "foo://Host.COM/",
  "foo://h%zz/",
  "foo://a b/",
  "foo://a^b/",
  "foo://\u00e9/",
  "foo://",
  "foo://:80/",
  "foo://u:p@h:8/p?q#f",
  "sc:\\../",

  // file URLs.
  "file:///etc/passwd",
  "file://localhost/etc/passwd",
  "file://LOCALHOST/x",
  "file://host/share/x",
  "file:///C:/x/../..",
  "file:///C|/x",
  "file://C:/x",
  "file:C:\\x\\..\\y",
  "file:/x",
  "file:x",
  "file:\\\\host\\share",
  "file://host/C|/x",
  "file://%41/x",

  // Not absolute addresses, and broken schemes.
  "",
  "   ",
  "peloracloud.com/app",
  "/app",
  "//peloracloud.com/app",
  "1http://peloracloud.com/",
  "ht tp://peloracloud.com/",
  "https//peloracloud.com/",
  ":https://peloracloud.com/",
  "h\u00e9ttps://peloracloud.com/",
];

const idna2008Refused = [
  "https://\ud83d\udca9.la/",
  "https://xn--ls8h.la/",
  "https://\u00e9-.com/",
  "https://-\u00e9.com/",
  "https://ab--c.\u00e9/",
];

function read(input) {
  try {
    const url = new URL(input);
    return {
      input,
      href: url.href,
      protocol: url.protocol,
      username: url.username,
      password: url.password,
      hostname: url.hostname,
      port: url.port,
      pathname: url.pathname,
      search: url.search,
      hash: url.hash,
    };
  } catch {
    return { input, failure: true };
  }
}

const table = {
  reference: `Node.js ${process.version} URL (ada ${process.versions.ada})`,
  generator: "tools/url_reference/generate.mjs",
  inputs: inputs.map(read),
  idna2008_refused: idna2008Refused.map(read),
};
writeFileSync(output, JSON.stringify(table, null, 2) + "\n");
console.log(`wrote ${table.inputs.length + table.idna2008_refused.length} rows to ${output}`);
