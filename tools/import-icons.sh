#!/usr/bin/env bash
# Renders the program's menu and tool-bar pictures from the Breeze icon theme
# into resources/images/theme/{16,24}/NAME.png. Run by hand, once, when the set
# changes; the build and the program only read the PNG files kept in the repo.
# Needs breeze-icon-theme, librsvg2-bin and optipng (none of which the build,
# the program or the tests need, so install-deps.sh does not install them).
#
# The table below is the whole set: our name, the theme's icon (context/name)
# and an optional colour that replaces the theme's text colour (#232629), so
# that the three declaration families read apart on the tool bar. The 16 px
# picture is the theme's 16 px drawing; the 24 px one is its 22 px drawing
# centred on a 24 px canvas (the theme has no 24 px actions), so both stay
# on the pixel grid they were drawn for. An icon the theme has only at 48 px
# (application icons) is scaled to both sizes.
set -euo pipefail

theme=${BREEZE:-/usr/share/icons/breeze}
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/resources/images/theme

blue='#2980b9'
green='#27ae60'
orange='#f67400'
yellow='#fdbc4b'

# name | theme icon | colour
TABLE='
print|actions/document-print|
output|actions/document-export|
lock|actions/object-locked|
unblock|actions/object-unlocked|
new_decl|actions/document-new|
decl_list|actions/view-list-details|
find|actions/edit-find|
dt_main|actions/document-properties|blue
dt_add|actions/document-multiple|blue
dt_goods|actions/view-list-text|blue
dts_main|actions/document-properties|green
dts_add|actions/document-multiple|green
dts_goods|actions/view-list-text|green
kdt_main|actions/document-properties|orange
kdt_add|actions/document-multiple|orange
kdt_goods|actions/view-list-text|orange
exists|actions/checkmark|green
inventory|actions/view-calendar-list|
inventory_exists|actions/view-pim-tasks|green
supplement|actions/document-edit|
configure|actions/configure|
refresh|actions/view-refresh|
other_docs|places/folder-documents|
car|applets/car|
xml|mimetypes/text-xml|
database|mimetypes/application-x-sqlite3|
insurance|mimetypes/application-certificate|
accounting|actions/taxes-finances|
bills|actions/view-financial-list|
print_all|actions/document-print-direct|
load|actions/document-import|
exit|actions/application-exit|
restore|actions/edit-reset|
users|actions/user-properties|
tnved|actions/view-list-tree|
info|status/dialog-information|
rates|actions/view-currency-list|
dictionaries|mimetypes/x-office-address-book|
declarants|actions/im-user|
countries|actions/flag|
posts|actions/view-institution|
warehouses|actions/package|
terms|actions/view-calendar|
yellow_star|actions/star-shape|yellow
masks|actions/format-text-code|
help|actions/help-contents|
education|actions/games-hint|
internet|actions/internet-services|
callback|actions/call-start|
contacts|actions/view-pim-contacts|
about|actions/help-about|
Filter2|actions/view-filter|
Calculator|apps/accessories-calculator|
split|actions/split|
menu|actions/application-menu|
copy|actions/edit-copy|
cut|actions/edit-cut|
paste|actions/edit-paste|
report|actions/office-report|
gear|actions/run-build-configure|
mail_new|actions/mail-message-new|
mail_send|actions/mail-send|
mail_receive|actions/mail-receive|
mail_attachment|actions/mail-attachment|
mail_read|actions/mail-read|
mail_unread|actions/mail-unread|
add|actions/list-add|
remove|actions/list-remove|
ok|actions/dialog-ok-apply|
cancel|actions/dialog-cancel|
'

# The theme's SVG of `icon` at `size`, recoloured into `to` when asked.
svg_of() {
  local icon=$1 size=$2 colour=$3 to=$4
  local file=$theme/${icon%%/*}/$size/${icon#*/}.svg
  [ -e "$file" ] || return 1
  if [ -n "$colour" ]; then
    sed "s/#232629/${!colour}/g" "$file" >"$to"
  else
    cp "$file" "$to"
  fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -rf "$out/16" "$out/24"
mkdir -p "$out/16" "$out/24"
while IFS='|' read -r name icon colour; do
  [ -n "$name" ] || continue
  if svg_of "$icon" 16 "$colour" "$tmp/16.svg" && svg_of "$icon" 22 "$colour" "$tmp/22.svg"; then
    rsvg-convert -w 16 -h 16 "$tmp/16.svg" -o "$out/16/$name.png"
    rsvg-convert -w 22 -h 22 --page-width 24 --page-height 24 --left 1 --top 1 \
      "$tmp/22.svg" -o "$out/24/$name.png"
  elif svg_of "$icon" 48 "$colour" "$tmp/48.svg"; then
    rsvg-convert -w 16 -h 16 "$tmp/48.svg" -o "$out/16/$name.png"
    rsvg-convert -w 24 -h 24 "$tmp/48.svg" -o "$out/24/$name.png"
  else
    echo "import-icons: $icon not found in $theme" >&2
    exit 1
  fi
done <<<"$TABLE"
optipng -quiet -o7 -strip all "$out"/16/*.png "$out"/24/*.png

# The resource file that puts them under :/theme/<size>/<name>.png.
{
  echo '<!DOCTYPE RCC>'
  echo '<RCC version="1.0">'
  echo ' <qresource prefix="/theme">'
  for f in "$out"/16/*.png "$out"/24/*.png; do
    echo "  <file alias=\"${f#"$out"/}\">theme/${f#"$out"/}</file>"
  done
  echo ' </qresource>'
  echo '</RCC>'
} >"$here/resources/images/theme.qrc"
echo "import-icons: $(ls "$out/16" | wc -l) pictures in $out"

# The program's own icon (resources/icons/decldesk.svg, not the theme's) at
# the hicolor theme's usual sizes, for the desktop entry.
for s in 16 22 24 32 48 64 128 256; do
  mkdir -p "$here/resources/icons/hicolor/${s}x${s}/apps"
  rsvg-convert -w "$s" -h "$s" "$here/resources/icons/decldesk.svg" \
    -o "$here/resources/icons/hicolor/${s}x${s}/apps/decldesk.png"
done
optipng -quiet -o7 -strip all "$here"/resources/icons/hicolor/*/apps/decldesk.png
