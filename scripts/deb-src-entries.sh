#!/usr/bin/env bash
# Source-package entries from the machine's own apt configuration, so that
# source packages come from wherever its binary packages come from, behind
# whatever mirror or proxy it uses.
#
#   deb-src-entries.sh configured    exit 0 when apt already has a deb-src entry
#   deb-src-entries.sh derive DIR    write to DIR, for each enabled deb entry,
#                                    the same entry as deb-src: same URIs,
#                                    suites, components, keys and options
#
# Entries of deb822 files (.sources) become pelora-deb-src.sources, one-line
# entries (sources.list, .list) pelora-deb-src.list. The files read are the
# ones apt reads (apt-config, so APT_CONFIG may point elsewhere).
set -euo pipefail

eval "$(apt-config shell SOURCE_LIST Dir::Etc::sourcelist/f SOURCE_PARTS Dir::Etc::sourceparts/d)"

# apt reads the files of its parts folder whose names are made of these
# characters only.
files_of() {
  local extension="$1" file
  for file in "${SOURCE_PARTS%/}"/*."$extension"; do
    [[ -f "$file" && "$(basename "$file")" =~ ^[A-Za-z0-9_.-]+$ ]] && printf '%s\n' "$file"
  done
  return 0
}

mapfile -t deb822_files < <(files_of sources)
mapfile -t one_line_files < <(files_of list)
if [ -f "$SOURCE_LIST" ]; then one_line_files=("$SOURCE_LIST" "${one_line_files[@]}"); fi

# deb822: paragraphs split by blank lines; "#" lines are comments; lines that
# begin with a blank continue the field above (a key given inline in
# Signed-By). `mode` is "configured" (print "yes" for an enabled deb-src
# paragraph) or "derive" (print every enabled deb paragraph as deb-src).
deb822() {
  awk -v mode="$1" '
    function has_word(text, word,   n, i, words) {
      n = split(text, words, /[ \t]+/)
      for (i = 1; i <= n; i++) if (words[i] == word) return 1
      return 0
    }
    function flush(   i) {
      if (count > 0 && enabled) {
        if (mode == "configured" && source) print "yes"
        if (mode == "derive" && binary) {
          for (i = 1; i <= count; i++) print lines[i]
          print ""
        }
      }
      count = 0; binary = 0; source = 0; enabled = 1
    }
    BEGIN { enabled = 1 }
    FNR == 1 { flush() }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { lines[++count] = $0; next }
    {
      colon = index($0, ":")
      name = tolower(substr($0, 1, colon - 1))
      value = substr($0, colon + 1)
      gsub(/^[ \t]+|[ \t]+$/, "", value)
      if (name == "types") {
        binary = has_word(value, "deb")
        source = has_word(value, "deb-src")
        lines[++count] = "Types: deb-src"
        next
      }
      if (name == "enabled" && tolower(value) == "no") enabled = 0
      lines[++count] = $0
    }
    END { flush() }
  ' "${@:2}" /dev/null
}

# One-line entries: "type [options] uri suite [component...]"; a "#" starts a
# comment wherever it stands.
one_line() {
  awk -v mode="$1" '
    { sub(/#.*/, ""); sub(/[ \t]+$/, "") }
    mode == "configured" && $1 == "deb-src" { print "yes" }
    mode == "derive" && $1 == "deb" { sub(/^[ \t]*deb[ \t]+/, "deb-src "); print }
  ' "${@:2}" /dev/null
}

case "${1:-}" in
  configured)
    [ -n "$( (deb822 configured "${deb822_files[@]}"; one_line configured "${one_line_files[@]}") | head -n1)" ]
    ;;
  derive)
    out="${2:?usage: deb-src-entries.sh derive DIR}"
    header="# The machine's own deb entries as deb-src, for the Windows build's source packages."
    derived="$(deb822 derive "${deb822_files[@]}")"
    if [ -n "$derived" ]; then printf '%s\n%s\n' "$header" "$derived" >"$out/pelora-deb-src.sources"; fi
    derived="$(one_line derive "${one_line_files[@]}")"
    if [ -n "$derived" ]; then printf '%s\n%s\n' "$header" "$derived" >"$out/pelora-deb-src.list"; fi
    if [ ! -e "$out/pelora-deb-src.sources" ] && [ ! -e "$out/pelora-deb-src.list" ]; then
      echo "deb-src-entries: apt has no enabled deb entry to derive source entries from" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: deb-src-entries.sh configured | derive DIR" >&2
    exit 2
    ;;
esac
