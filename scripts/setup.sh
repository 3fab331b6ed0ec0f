#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine. Idempotent and
# non-interactive; run as root (or with sudo available).
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    juce-modules-source libpoco-dev libssl-dev zlib1g-dev
    libboost1.74-dev libboost-filesystem1.74-dev libboost-system1.74-dev
    libspdlog-dev libfmt-dev librapidxml-dev libgtest-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig-dev fonts-dejavu-core
    xvfb xauth imagemagick x11-utils xdotool
    openssl curl zip unzip nginx-light python3
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages already installed"
    exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
