// Computes what the reference implementation of URL patterns says about a
// table of patterns and URLs, and writes it to
// tests/config/url_pattern_reference.json for the C++ tests, which must agree
// with every row. Run after changing the table: npm install && npm run generate
//
// Each pattern is read as an origin rule is: parsed as a constructor string,
// then an empty or absent search and hash, and an empty, absent or "/"
// pathname, are widened to "*" before the components are compiled.

import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { URLPattern } from "urlpattern-polyfill";

const here = dirname(fileURLToPath(import.meta.url));
const output = join(here, "..", "..", "tests", "config", "url_pattern_reference.json");
const polyfillVersion = JSON.parse(
  readFileSync(join(here, "node_modules", "urlpattern-polyfill", "package.json"), "utf8"),
).version;

const componentNames = ["protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"];

// URLs as a web engine hands them over: absolute and already normalised.
const urls = [
  "https://peloracloud.com/app",
  "https://peloracloud.com/app?x=1#top",
  "https://www.peloracloud.com/app?x=1#top",
  "https://peloracloud.com:443/app",
  "https://peloracloud.com:8443/app",
  "http://peloracloud.com/app",
  "https://evil.peloracloud.com/app",
  "https://peloracloud.com.evil.example/app",
  "https://peloracloud.com",
  "https://PELORACLOUD.COM/App",
  "https://user:pw@peloracloud.com/app",
  "https://peloracloud.com/a/b/c",
  "https://peloracloud.com/users/42",
  "https://peloracloud.com/users/42/edit",
  "https://peloracloud.com/users/",
  "https://peloracloud.com/?",
  "https://peloracloud.com/#",
  "https://peloracloud.com/a%20b",
  "https://peloracloud.com/app%3Fx",
  "https://peloracloud.com/search?q=a+b&x=%20",
  "https://peloracloud.com/app#section-2",
  "https://api.example.com/v1/items.json",
  "https://api.example.com/v1/items.xml",
  "https://example.com/",
  "http://localhost:8080/index.html",
  "ws://peloracloud.com/socket",
  "app://localhost/index.html",
];

// `supported: false` marks what the reference accepts but the C++ compiler
// refuses on purpose, naming why: it must fail to compile, never widen.
const patterns = [
  { pattern: "https://peloracloud.com/*" },
  { pattern: "https://www.peloracloud.com/*" },
  { pattern: "https://peloracloud.com" },
  { pattern: "https://peloracloud.com/" },
  { pattern: "https://peloracloud.com?x=1" },
  { pattern: "https://peloracloud.com/app?" },
  { pattern: "https://peloracloud.com/app#" },
  { pattern: "https://PeloraCloud.COM/*" },
  { pattern: "HTTPS://peloracloud.com/*" },
  { pattern: "https://peloracloud.com:443/*" },
  { pattern: "https://peloracloud.com:8443/*" },
  { pattern: "http://peloracloud.com:80/*" },
  { pattern: "*://peloracloud.com/*" },
  { pattern: "https://*.peloracloud.com/*" },
  { pattern: "https://*peloracloud.com/*" },
  { pattern: "https://:sub.example.com/*" },
  { pattern: "https://peloracloud.com/users/:id" },
  { pattern: "https://peloracloud.com/users/:id/edit" },
  { pattern: "https://peloracloud.com/*/edit" },
  { pattern: "https://peloracloud.com/app?*" },
  { pattern: "https://peloracloud.com/app?x=1#top" },
  { pattern: "https://peloracloud.com/app#*" },
  { pattern: "https://peloracloud.com/search?q=*" },
  { pattern: "https://peloracloud.com/app\\?x" },
  { pattern: "https://peloracloud.com/a b" },
  { pattern: "https://api.example.com/v1/*.json" },
  { pattern: "https://user:pw@peloracloud.com/*" },
  { pattern: "https://us er@peloracloud.com/*" },
  { pattern: "http://localhost:8080/*" },
  { pattern: "ws://peloracloud.com/*" },
  { pattern: "app://localhost/*" },
  { pattern: "https://peloracloud.com/foo\\/:id" },
  { pattern: "https://peloracloud.com/users/:id\\x" },
  { pattern: "https://peloracloud.com/{users}/*" },
  { pattern: "https://peloracloud.com/(.*)" },
  { pattern: "https://peloracloud.com/:rest(.*)" },
  { pattern: "https://peloracloud.com/\\*" },
  { pattern: "https://peloracloud.com/(\\d+)", supported: false },
  { pattern: "https://peloracloud.com/users/:id?", supported: false },
  { pattern: "https://peloracloud.com/users/:id+", supported: false },
  { pattern: "https://peloracloud.com/users/*?", supported: false },
  { pattern: "https://{www.}?peloracloud.com/*", supported: false },
  { pattern: "https://[::1]/*", supported: false },
  { pattern: "https://peloracloud.com/a/../b", supported: false },
  { pattern: "https://10.1/*", supported: false },
  { pattern: "https://peloracloud.com/*/\u00e1", supported: false },
  { pattern: "/app/*" },
  { pattern: "https://peloracloud.com:99999/*" },
  { pattern: "https://pelora cloud.com/*" },
  { pattern: "https://peloracloud.com/:" },
  { pattern: "https://peloracloud.com/(foo" },
  { pattern: "https://peloracloud.com/:id/:id" },
  { pattern: "https://peloracloud.com/a+b" },
  { pattern: "ht tp://peloracloud.com/*" },
];

function components(source) {
  return Object.fromEntries(componentNames.map((name) => [name, source[name]]));
}

function widened(pattern) {
  const init = components(pattern);
  if (init.search === "") init.search = "*";
  if (init.hash === "") init.hash = "*";
  if (init.pathname === "" || init.pathname === "/") init.pathname = "*";
  return new URLPattern(init);
}

const urlRows = urls.map((url) => {
  const parsed = new URL(url);
  return {
    url,
    protocol: parsed.protocol.slice(0, -1),
    username: parsed.username,
    password: parsed.password,
    hostname: parsed.hostname,
    port: parsed.port,
    pathname: parsed.pathname,
    search: parsed.search.replace(/^\?/, ""),
    hash: parsed.hash.replace(/^#/, ""),
  };
});

const patternRows = patterns.map(({ pattern, supported = true }) => {
  let compiled;
  try {
    compiled = widened(new URLPattern(pattern));
  } catch (error) {
    return { pattern, valid: false, supported, reference_error: String(error.message) };
  }
  return {
    pattern,
    valid: true,
    supported,
    components: components(compiled),
    matching_urls: urls.filter((url) => compiled.test(url)),
  };
});

const document = {
  reference: `urlpattern-polyfill ${polyfillVersion}`,
  generator: "tools/urlpattern_reference/generate.mjs",
  urls: urlRows,
  patterns: patternRows,
};
writeFileSync(output, JSON.stringify(document, null, 2) + "\n");
console.log(`wrote ${patternRows.length} patterns x ${urlRows.length} URLs to ${output}`);
