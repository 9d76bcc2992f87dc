#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are present.
# As root it installs what is missing; otherwise it names the command to run.
# Usage: tools/setup-debian.sh [test|demo|bench|netbench|profile|fuzz|sanitize]...
# (no group: test). Groups add up.
set -euo pipefail

base=(cmake make g++ pkg-config python3 libssl-dev)
# wine's Schannel is GnuTLS, loaded at run time: without the 32-bit library
# (only recommended by wine) the Windows build has no TLS at all.
# apache2-bin is Apache's server and modules alone, without /etc/apache2 and
# without a service that would start on port 80: the tests write their own
# configuration.
test=(googletest libgtest-dev libgmock-dev g++-mingw-w64-i686 wine wine32:i386 libgnutls30:i386 nginx-light lighttpd apache2-bin squid tinyproxy-bin openssl)
packages=("${base[@]}")
for group in "${@:-test}"; do
  case "$group" in
    test) packages+=("${test[@]}") ;;
    demo) ;;
    bench) packages+=(libcurl4-openssl-dev libssl-dev nginx-light openssl) ;;
    # The delayed-link bench: vde_switch and wirefilter (this kernel may lack
    # netem), ip and ping for the namespaces, tcpdump for its capture.
    netbench) packages+=(libcurl4-openssl-dev libssl-dev nginx-light openssl vde-switch vde-wirefilter iproute2 iputils-ping tcpdump) ;;
    profile) packages+=(libcurl4-openssl-dev libssl-dev nginx-light openssl strace valgrind linux-perf) ;;
    fuzz) packages+=("${test[@]}" clang-14 libclang-rt-14-dev ninja-build) ;;
    sanitize) packages+=("${test[@]}" clang-14 libclang-rt-14-dev valgrind) ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
