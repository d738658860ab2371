#!/bin/sh
# Installs what building, testing and running Mirvane need on Debian.
# Idempotent: when every tool is already present it does nothing at all.
set -eu

need_tools="i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix i686-w64-mingw32-windres
x86_64-w64-mingw32-windres wine wineserver Xvfb xdotool xwininfo import cmake make python3"

missing=""
for tool in $need_tools; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
# 32-bit Wine lives in wine32:i386 and its loader is not a separate command;
# the X libraries it only recommends draw its fonts, cursors and input, and
# fonts-wine holds the fonts that scripts/wine-fonts.sh links into prefixes.
for package in wine32:i386 libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 fonts-wine; do
    if ! dpkg -s "$package" >/dev/null 2>&1; then missing="$missing $package"; fi
done
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then missing="$missing googletest"; fi

if [ -z "$missing" ]; then
    exit 0
fi
echo "install-deps: installing for:$missing"

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update
$SUDO apt-get install -y \
    wine wine32:i386 wine64 libwine:i386 fonts-wine \
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
    mingw-w64-tools xvfb xdotool imagemagick googletest cmake make python3 x11-utils \
    libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 \
    libxrender1 libxrandr2 libxi6 libxcursor1
