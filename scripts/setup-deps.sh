#!/usr/bin/env bash
# Installs every Debian package the build and the tests need.
# Idempotent: quick when everything is present; runs apt-get update only when
# something is missing; uses sudo when not root.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache git make lld
  clang libclang-rt-14-dev
  # the C library's symbols: ThreadSanitizer names its frames, which the
  # suppressions of the threads tree match
  libc6-dbg
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 5 and its QML modules
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtdeclarative5-dev-tools
  qtquickcontrols2-5-dev libqt5svg5-dev libqt5svg5
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
  qml-module-qtquick-controls2 qml-module-qtquick-templates2
  qml-module-qtquick-dialogs qml-module-qt-labs-platform qml-module-qtqml-models2
  qml-module-qtgraphicaleffects qml-module-qtquick-controls qml-module-qttest
  qml-module-qt-labs-settings qml-module-qt-labs-folderlistmodel
  # Qt's own texts (its dialogs' buttons) in the interface's languages
  qttranslations5-l10n
  # a font with Chinese, Japanese and Korean glyphs, for the language list's
  # names in their own scripts (1.6 MB; Noto CJK would be 56 MB)
  fonts-wqy-microhei
  # media
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libswresample-dev libavfilter-dev
  # audio tempo, noise suppression, frame conversion
  libsonic-dev libspeexdsp-dev libyuv-dev
  # CUDA driver loader and Quick Sync headers (hardware paths that fail here)
  libffmpeg-nvenc-dev libmfx-dev
  # formats, network and storage
  libprotobuf-dev protobuf-compiler libevent-dev libev-dev libcurl4-openssl-dev
  nlohmann-json3-dev libsqlite3-dev libminizip-dev zlib1g-dev libssl-dev
  libcpp-httplib-dev
  # lens calibration, images and solvers
  libceres-dev libeigen3-dev libtbb-dev libopencv-dev libexiv2-dev libglm-dev
  # OpenCV's omnidirectional camera, the oracle of the lens model tests
  libopencv-contrib-dev
  # the ONNX schema: the inference layer reads model graphs, the tests write tiny ones
  libonnx-dev
  # the demosaic tests' peer: AHD demosaicing of the same raw data
  dcraw
  # SLAM configuration and logging
  libyaml-cpp-dev libspdlog-dev libfmt-dev
  # image decoding for textures made from photos; QR codes of the diagnostic overlay
  libstb-dev libqrcodegencpp-dev
  # OBJ meshes of the mesh importer
  libtinyobjloader-dev
  # photographs (public domain and CC0) the colour fusion tests lay round the sphere
  python3-skimage
  # compute back-ends: Vulkan on lavapipe, run-time GLSL, the validation layer
  mesa-vulkan-drivers libvulkan-dev libshaderc-dev glslc libegl-dev vulkan-validationlayers
  # display for GUI tests and screenshots
  xvfb xauth x11-utils imagemagick libgl1-mesa-dri libegl1 libgl-dev mesa-utils
  # GLES 3 through EGL, where the external-image program compiles
  libgles-dev
  # oracles of the hardware probe's tests and benchmark (vulkaninfo)
  vulkan-tools
  # the fresh Debian 12 run of the tests (scripts/fresh-debian-test.sh)
  debootstrap
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
