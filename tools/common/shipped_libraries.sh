# Sourced by the scripts (from the source tree's top). Sets the release's version and the names of
# its two archives, and defines read_plugin_libraries, which reads the registry of plug-in
# libraries that CMake writes into a build folder (<build>/plugin-libraries.txt, one library a
# line: name, "ships" or "test", README table marker or "-"; see cmake/QorfxPlugin.cmake).
release_version=$(sed -n 's/^project(QorFX VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
windows_package=QORFX-$release_version-win64
linux_package=QORFX-$release_version-linux-x86_64

# read_plugin_libraries <build folder>: sets shipped_libraries and test_libraries (names
# separated by spaces) and readme_tables ("library:marker" for each library with a README table).
# Exits when the folder has no registry: it is written when CMake configures the folder.
read_plugin_libraries() {
    registry=$1/plugin-libraries.txt
    if [ ! -f "$registry" ]; then
        echo "$0: $registry is missing; configure $1 with CMake first" >&2
        exit 1
    fi
    shipped_libraries=$(awk '!/^#/ && $2 == "ships" { printf "%s ", $1 }' "$registry")
    test_libraries=$(awk '!/^#/ && $2 == "test" { printf "%s ", $1 }' "$registry")
    readme_tables=$(awk '!/^#/ && NF == 3 && $3 != "-" { printf "%s:%s ", $1, $3 }' "$registry")
    if [ -z "$shipped_libraries" ]; then
        echo "$0: $registry names no shipped library" >&2
        exit 1
    fi
}
