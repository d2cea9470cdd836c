# Sourced by test.sh and run.sh: installs the Debian packages that are missing.
# Build: compiler, CMake, Ninja, the libraries the engine calls and the platform layer wraps.
ORV_BUILD_PACKAGES="build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev lld libpng-dev
  zlib1g-dev libjpeg62-turbo-dev libopenjp2-7-dev libssl-dev libpugixml-dev libfontconfig-dev libfreetype-dev libcairo2-dev
  liblcms2-dev libtiff-dev libgif-dev libcups2-dev
  qt6-base-dev qt6-image-formats-plugins libsane-dev libtesseract-dev tesseract-ocr-eng libzip-dev xdg-utils"
# Tests: GoogleTest, and outside tools used as oracles (never linked into the program).
ORV_TEST_PACKAGES="libgtest-dev libgmock-dev libicu-dev python3 python3-fonttools openssl qpdf poppler-utils
  mupdf-tools libxml2-utils libimage-exiftool-perl libtiff-tools imagemagick netpbm pngcheck
  libjpeg-turbo-progs ghostscript colord-data libopenjp2-tools golang-golang-x-image-dev python3-numpy jbig2dec
  fonts-dejavu-core fonts-ipafont-gothic fonts-ipafont-mincho fonts-liberation2 fonts-urw-base35 fontconfig
  fonts-arphic-uming fonts-nanum tesseract-ocr-jpn tesseract-ocr-jpn-vert
  python3-freetype aglfn poppler-data python-matplotlib-data tzdata locales
  nodejs libwmf-bin emf2svg librsvg2-bin cups cups-filters
  sane-utils tesseract-ocr xvfb xauth xdotool x11-utils pandoc unzip"

orv_install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo -n"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q </dev/null
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# A decimal-comma locale lets the tests show that numbers never go through the locale.
orv_ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
    local sudo=
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo -n"; fi
    if [ -f /etc/locale.gen ]; then
      $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
      $sudo locale-gen >/dev/null 2>&1 || true
    fi
  fi
}
