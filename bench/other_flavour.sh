#!/usr/bin/env bash
# Builds Ardelio against the TLS flavour of libcurl (OpenSSL or GnuTLS) that
# the given build does not use, so the benchmark can measure both side by
# side. The two development packages conflict, so nothing is installed: the
# other flavour's headers (and its run-time library, when that is not
# installed) are fetched with `apt-get download` and unpacked into OUT_DIR.
#
# Usage: bench/other_flavour.sh BUILD_DIR OUT_DIR
# Prints the path of the other flavour's Ardelio on its last line.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$1"
out_dir="$(mkdir -p "$2" && cd "$2" && pwd)"

linked="$(ldd "$build_dir/Ardelio" | grep -o 'libcurl[-a-z]*\.so\.[0-9]*' | head -n1)"
case "$linked" in
  libcurl-gnutls.so.4) dev=libcurl4-openssl-dev runtime=libcurl4 library=libcurl.so.4 ;;
  libcurl.so.4) dev=libcurl4-gnutls-dev runtime=libcurl3-gnutls library=libcurl-gnutls.so.4 ;;
  *) echo "other_flavour.sh: $build_dir/Ardelio links no known libcurl ('$linked')" >&2
     exit 1 ;;
esac

multiarch="$(gcc -print-multiarch)"
unpacked="$out_dir/$dev"
mkdir -p "$unpacked"
packages=("$dev")
system_library="/usr/lib/$multiarch/$library"
dpkg-query -W -f='${Status}' "$runtime" 2>/dev/null | grep -q "install ok installed" ||
  packages+=("$runtime")
for package in "${packages[@]}"; do
  if ! ls "$out_dir/${package}"_*.deb >/dev/null 2>&1; then
    # apt's own download user may not write here; root fetches it.
    (cd "$out_dir" && apt-get download -qq -o APT::Sandbox::User=root "$package")
  fi
  dpkg -x "$out_dir/${package}"_*.deb "$unpacked"
done
curl_library="$system_library"
[[ -e "$curl_library" ]] || curl_library="$unpacked/usr/lib/$multiarch/$library"

other_build="$out_dir/build-${dev%-dev}"
cmake -S "$here" -B "$other_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARDELIO_TESTS=OFF \
  -DCURL_INCLUDE_DIR="$unpacked/usr/include/$multiarch" -DCURL_LIBRARY="$curl_library" >/dev/null
cmake --build "$other_build" -j 2 --target Ardelio >&2
echo "$other_build/Ardelio"
