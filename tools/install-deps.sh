#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the demo run need.
# Idempotent: packages already present are skipped by apt-get.
set -euo pipefail

PACKAGES=(
  build-essential clang libclang-rt-14-dev lld cmake pkg-config ccache git
  juce-modules-source
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libcurl4-openssl-dev
  libasound2-dev libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  xvfb xauth jackd2 libjack-jackd2-dev procps
  sox libsox-fmt-mp3 lame python3 imagemagick libsamplerate0-dev clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The program's typeface: Poppins SemiBold and SemiBold Italic (SIL Open Font License), taken from
# the npm registry at a pinned version and checked against the tarball's known digest. The two files
# land in build/deps/fonts, where CMake embeds them; they are never committed.
FONT_PACKAGE="@expo-google-fonts/poppins"
FONT_VERSION="0.4.1"
FONT_TARBALL_SHA256="de5ee7515fec3f68ce73aea4ceec8dee1d51434a3791bcdf1b994e76385a3c89"
FONT_DIR="$(cd "$(dirname "$0")/.." && pwd)/build/deps/fonts"
FONT_FILES=(600SemiBold/Poppins_600SemiBold.ttf 600SemiBold_Italic/Poppins_600SemiBold_Italic.ttf)

fonts_present() {
  [ -f "$FONT_DIR/version" ] && [ "$(cat "$FONT_DIR/version")" = "$FONT_VERSION" ] || return 1
  for f in "${FONT_FILES[@]}"; do [ -s "$FONT_DIR/$(basename "$f")" ] || return 1; done
}

if ! fonts_present; then
  if ! command -v npm >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends npm
  fi
  mkdir -p "$FONT_DIR"
  FONT_WORK="$(mktemp -d "$FONT_DIR/.fetch.XXXXXX")"
  trap 'rm -rf "$FONT_WORK"' EXIT
  (cd "$FONT_WORK" && npm pack --silent "$FONT_PACKAGE@$FONT_VERSION" >/dev/null)
  tarball="$(ls "$FONT_WORK"/*.tgz)"
  echo "$FONT_TARBALL_SHA256  $tarball" | sha256sum --check --quiet -
  for f in "${FONT_FILES[@]}"; do
    tar -xzf "$tarball" -C "$FONT_WORK" "package/$f"
    mv "$FONT_WORK/package/$f" "$FONT_DIR/$(basename "$f")"
  done
  echo "$FONT_VERSION" > "$FONT_DIR/version"
  rm -rf "$FONT_WORK"
  trap - EXIT
fi
