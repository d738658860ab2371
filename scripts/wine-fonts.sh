#!/bin/sh
# Gives a Wine prefix Wine's own TrueType fonts: usage PREFIX.
# Debian's Wine does not look in the folder its fonts package installs them
# to, so without them captions draw their buttons as Marlett's letters (an
# "r" for the close box) and text falls back to bitmap fonts. Each font gets
# a link in the prefix's Fonts folder, where Wine does look; a file of the
# same name already there is left alone. Run on every start: it is quick and
# mends prefixes made before.
set -eu
prefix=$1
source_fonts=/usr/share/wine/fonts
fonts="$prefix/drive_c/windows/Fonts"
# Fonts linked into a folder that is no prefix yet would make it look like
# one that is half set up; the set-up comes first.
if [ ! -f "$prefix/system.reg" ]; then
    echo "wine-fonts: $prefix is no Wine prefix yet (no system.reg); set it up first" >&2
    exit 1
fi
if [ ! -f "$source_fonts/marlett.ttf" ]; then
    echo "wine-fonts: no $source_fonts/marlett.ttf (Debian package fonts-wine)" >&2
    exit 1
fi
mkdir -p "$fonts"
for font in "$source_fonts"/*.ttf; do
    target="$fonts/$(basename "$font")"
    if [ ! -e "$target" ]; then
        ln -sf "$font" "$target"
    fi
done
