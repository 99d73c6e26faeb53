#!/usr/bin/env bash
# Installs everything the build, the tests and a local run need on Debian 12.
set -euo pipefail
packages=(
  g++ cmake ninja-build ccache pkg-config git clang-format
  clang lld libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libssl-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-declarative-dev qt6-webengine-dev qt6-websockets-dev
  qt6-multimedia-dev qt6-networkauth-dev qt6-httpserver-dev qt6-5compat-dev qt6-tools-dev qt6-svg-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qtquick-templates qml6-module-qtquick-shapes
  qml6-module-qt5compat-graphicaleffects qml6-module-qtwebchannel qml6-module-qtmultimedia
  qt6-qpa-plugins qt6-image-formats-plugins libqt6svg6 libqt6sql6-sqlite
  qtkeychain-qt6-dev gnome-keyring libsecret-tools
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev libnice-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-nice gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-pipewire gstreamer1.0-x
  libpipewire-0.3-dev pipewire pipewire-bin pipewire-pulse wireplumber pipewire-v4l2 v4l-utils
  dbus dbus-x11 xvfb xauth x11-utils openbox fonts-dejavu-core fonts-noto-color-emoji fonts-yrsa-rasa fonts-manrope libxcb1-dev
  at-spi2-core python3-pyatspi
  xdg-utils
)
# One question to the package database for all of them (one per package takes seconds on a busy machine).
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  wait_for_package_manager() {
    # Another install holds the package manager's locks: wait for it instead of failing.
    command -v python3 >/dev/null || return 0
    local told=""
    while ! $sudo_cmd python3 - /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock <<'PY'
import fcntl, sys
for path in sys.argv[1:]:
    try:
        with open(path, "a") as f:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        sys.exit(1)
    except OSError:
        pass
PY
    do
      [ -n "$told" ] || echo "Waiting for the package manager: another program is installing packages..."
      told=1
      sleep 5
    done
  }
  # apt's own wait covers the moment between the check and the command, and machines without python3.
  apt_wait=(-o DPkg::Lock::Timeout=3600)
  wait_for_package_manager
  $sudo_cmd apt-get "${apt_wait[@]}" update -qq
  wait_for_package_manager
  $sudo_cmd apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
