#!/usr/bin/env bash
# Checks that every relative link in README.md and docs/*.md names a file that exists and, with
# a #fragment, a heading of that file. Links to other sites are not followed.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8

# Markdown text outside fenced code blocks.
unfenced() {
    awk '/^[[:space:]]*```/ { fenced = !fenced; next } !fenced' "$1"
}

# The same with inline code taken out, where brackets are no links.
prose() {
    unfenced "$1" | sed 's/`[^`]*`//g'
}

# The anchors of a file's headings, as GitHub makes them: lower case, punctuation dropped,
# spaces to hyphens.
anchors() {
    unfenced "$1" | sed -n 's/^#\{1,6\}[[:space:]]\{1,\}//p' |
        sed 's/.*/\L&/; s/[^[:alnum:] _-]//g; s/ /-/g'
}

failures=0
for page in README.md docs/*.md; do
    dir=$(dirname "$page")
    while IFS= read -r target; do
        case "$target" in
        http://* | https://* | mailto:*) continue ;;
        esac
        path=${target%%#*}
        fragment=
        [[ "$target" == *'#'* ]] && fragment=${target#*#}
        file=$page
        [ -n "$path" ] && file=$dir/$path
        if [ ! -e "$file" ]; then
            echo "$page: $target: no such file" >&2
            failures=$((failures + 1))
        elif [ -n "$fragment" ] && ! anchors "$file" | grep -qxF -- "$fragment"; then
            echo "$page: $target: no such heading in $file" >&2
            failures=$((failures + 1))
        fi
    done < <(prose "$page" | grep -o '\]([^) ]*)' | sed 's/^](//; s/)$//')
done
if [ "$failures" -gt 0 ]; then
    echo "check_links: $failures broken link(s)" >&2
    exit 1
fi
echo "check_links: every link resolves"
