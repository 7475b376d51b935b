#!/bin/sh
# Fetches Debian's source package of GLEW into a build folder and unpacks it, for the Windows
# build, which compiles glew.c into the plug-in. Uses the ordinary apt client with its own state
# under <dest>/apt, so the system's package lists stay untouched. Needs root (apt-get) and the
# Debian mirror the system already uses. Nothing fetched here is ever committed.
#
#   tools/fetch-glew-source.sh <dest>     -> <dest>/glew-2.2.0/{src/glew.c,include/GL/*.h}
set -eu

GLEW_VERSION=2.2.0
GLEW_DEBIAN_VERSION=2.2.0-4

dest=${1:?usage: fetch-glew-source.sh <dest-folder>}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
unpacked="$dest/glew-$GLEW_VERSION"

if [ -f "$unpacked/src/glew.c" ] && [ -f "$unpacked/include/GL/glew.h" ]; then
    echo "GLEW source already at $unpacked"
    exit 0
fi

# The Debian mirror and suite the system itself is configured with (deb822 .sources files first,
# then the one-line format). The security archive carries no glew source, so it is skipped.
mirror_and_suite() {
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
            function flush() {
                if (uri != "" && suite != "" && uri !~ /security/) { print uri, suite; found = 1; exit }
                uri = ""; suite = ""
            }
            /^[ \t]*$/ { flush(); next }
            /^URIs:/   { uri = $2 }
            /^Suites:/ { suite = $2 }
            END { if (!found) flush() }
        ' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" && $2 !~ /security/ && $2 ~ /^[a-z]+:/ { print $2, $3; exit }' "$f"
    done
}

set -- $(mirror_and_suite | head -n 1)
mirror=${1:-}
suite=${2:-}
if [ -z "$mirror" ] || [ -z "$suite" ]; then
    echo "fetch-glew-source: no Debian mirror found in /etc/apt/sources.list.d/*.sources" >&2
    exit 1
fi
# A suite such as bookworm-updates holds only updates; the release itself is the part before '-'.
suite=${suite%%-*}

apt_dir="$dest/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources.list.d/debian-src.sources" <<EOF
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF

# Private lists and cache: the plain form would replace the system's own package lists.
apt_opts="-o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts=$apt_dir/sources.list.d
 -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache -o APT::Sandbox::User=root"

echo "Fetching the GLEW $GLEW_DEBIAN_VERSION source package from $mirror ($suite)"
# shellcheck disable=SC2086
apt-get -q $apt_opts update
cd "$dest"
# shellcheck disable=SC2086
apt-get -q $apt_opts source --download-only "glew=$GLEW_DEBIAN_VERSION"

# The upstream tarball already holds the generated src/glew.c and include/GL/*.h.
tar xf "glew_$GLEW_VERSION.orig.tar.xz"
if [ ! -f "$unpacked/src/glew.c" ]; then
    echo "fetch-glew-source: $unpacked/src/glew.c missing after unpacking" >&2
    exit 1
fi
echo "GLEW source unpacked at $unpacked"
