# Sourced by the release scripts (from the source tree's top): sets shipped_libraries to the
# names in tools/shipped-libraries.txt, separated by spaces, and the release's version and the
# names of its two archives.
shipped_libraries=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' tools/shipped-libraries.txt | tr '\n' ' ')
release_version=$(sed -n 's/^project(QorFX VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
windows_package=QORFX-$release_version-win64
linux_package=QORFX-$release_version-linux-x86_64
