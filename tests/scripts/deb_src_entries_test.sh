#!/usr/bin/env bash
# scripts/deb-src-entries.sh against apt configurations made here, in a
# folder of the test's own (APT_CONFIG): the machine's apt is neither read
# nor changed. apt itself then reads what was derived (--print-uris, which
# fetches nothing) and must ask for the source indexes of exactly the
# enabled deb entries.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/deb-src-entries.sh"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

etc="$root/etc/apt"
mkdir -p "$etc/sources.list.d" "$etc/apt.conf.d" "$etc/preferences.d" "$etc/trusted.gpg.d" \
  "$root/state/lists/partial" "$root/cache/archives/partial"
touch "$root/state/status"
cat >"$root/apt.conf" <<EOF
Dir::Etc "$etc";
Dir::State "$root/state";
Dir::State::status "$root/state/status";
Dir::Cache "$root/cache";
EOF
export APT_CONFIG="$root/apt.conf"

# Every way the machine's entries may be written: a one-line list with
# options and a trailing comment, deb822 paragraphs with a key given inline,
# comments inside, several types, one disabled; files apt does not read.
cat >"$etc/sources.list" <<'EOF'
# deb http://commented.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/one.gpg] http://one.example/debian bookworm main contrib # the first
EOF
cat >"$etc/sources.list.d/two.list" <<'EOF'
deb http://two.example/debian bookworm-updates main
EOF
cat >"$etc/sources.list.d/debian.sources" <<'EOF'
Types: deb
# a comment inside the paragraph
URIs: http://three.example/debian http://four.example/debian
Suites: bookworm bookworm-backports
Components: main non-free-firmware
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZtest
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

types: deb
uris: http://five.example/debian-security
suites: bookworm-security
components: main
EOF
echo "deb http://ignored.example/debian bookworm main" >"$etc/sources.list.d/old.list.disabled"
echo "deb http://ignored.example/debian bookworm main" >"$etc/sources.list.d/not a name.list"

if "$script" configured; then fail "a machine with deb entries only counts as having deb-src"; fi

out="$root/derived"
mkdir "$out"
"$script" derive "$out"

expected_sources='# The machine'"'"'s own deb entries as deb-src, for the Windows build'"'"'s source packages.
Types: deb-src
URIs: http://three.example/debian http://four.example/debian
Suites: bookworm bookworm-backports
Components: main non-free-firmware
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZtest
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
uris: http://five.example/debian-security
suites: bookworm-security
components: main'
expected_list='# The machine'"'"'s own deb entries as deb-src, for the Windows build'"'"'s source packages.
deb-src [arch=amd64 signed-by=/usr/share/keyrings/one.gpg] http://one.example/debian bookworm main contrib
deb-src http://two.example/debian bookworm-updates main'
[ "$(cat "$out/pelora-deb-src.sources")" = "$expected_sources" ] ||
  fail "deb822 entries derived as:"$'\n'"$(cat "$out/pelora-deb-src.sources")"
[ "$(cat "$out/pelora-deb-src.list")" = "$expected_list" ] ||
  fail "one-line entries derived as:"$'\n'"$(cat "$out/pelora-deb-src.list")"

# apt reads them with the machine's own entries and asks for the source
# indexes of every enabled deb entry's URI, suite and component, and no more.
cp "$out"/* "$etc/sources.list.d/"
asked="$(apt-get --print-uris update 2>&1 | grep -o "'[^']*/source/Sources[^']*'" | tr -d "'" |
  sed -E 's,/Sources[^/]*$,,' | sort)"
expected_asked="$(
  printf '%s\n' \
    http://four.example/debian/dists/bookworm-backports/main/source \
    http://four.example/debian/dists/bookworm-backports/non-free-firmware/source \
    http://four.example/debian/dists/bookworm/main/source \
    http://four.example/debian/dists/bookworm/non-free-firmware/source \
    http://five.example/debian-security/dists/bookworm-security/main/source \
    http://one.example/debian/dists/bookworm/contrib/source \
    http://one.example/debian/dists/bookworm/main/source \
    http://three.example/debian/dists/bookworm-backports/main/source \
    http://three.example/debian/dists/bookworm-backports/non-free-firmware/source \
    http://three.example/debian/dists/bookworm/main/source \
    http://three.example/debian/dists/bookworm/non-free-firmware/source \
    http://two.example/debian/dists/bookworm-updates/main/source | sort
)"
[ "$asked" = "$expected_asked" ] || fail "apt asks for these source indexes:"$'\n'"$asked"
"$script" configured || fail "the derived entries do not count as deb-src"

# A deb-src entry of either form counts; a disabled one does not.
rm "$etc/sources.list.d"/pelora-deb-src.*
rows=(
  "yes|sources|Types: deb deb-src"$'\n'"URIs: http://six.example/debian"$'\n'"Suites: bookworm"$'\n'"Components: main"
  "yes|list|  deb-src http://six.example/debian bookworm main"
  "no|sources|Types: deb-src"$'\n'"URIs: http://six.example/debian"$'\n'"Suites: bookworm"$'\n'"Components: main"$'\n'"Enabled: no"
  "no|list|# deb-src http://six.example/debian bookworm main"
)
for row in "${rows[@]}"; do
  IFS='|' read -r counts kind entry <<<"$row"
  entry="${row#*|*|}"
  printf '%s\n' "$entry" >"$etc/sources.list.d/six.$kind"
  if "$script" configured; then got=yes; else got=no; fi
  [ "$got" = "$counts" ] || fail "counted as deb-src: $got, for:"$'\n'"$entry"
  rm "$etc/sources.list.d/six.$kind"
done

# Nothing to derive from is said, not written as an empty file.
rm "$etc/sources.list" "$etc/sources.list.d"/*
mkdir "$root/empty"
if "$script" derive "$root/empty" 2>/dev/null; then fail "derived from no entries"; fi
[ -z "$(ls -A "$root/empty")" ] || fail "wrote files with no entries"

[ "$failures" -eq 0 ] && echo "deb-src entries: all checks passed"
exit "$((failures > 0))"
