// Writes every shader a plug-in library hands to GL while an instance initialises (its effect's
// programs, the subject passes, the pass-through copy) into a folder, one file per distinct
// source: <library>-<n>.vert or .frag. Linux: the shaders are taken from GLEW's process-wide
// glShaderSource pointer, which the plug-in shares with this program.
// Usage: qorfx_dump_shaders OUT_DIR PLUGIN...
#include "host/ffgl_host.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Source {
    GLint type = 0;
    std::string text;
};

PFNGLSHADERSOURCEPROC gDriverShaderSource = nullptr;
std::vector<Source> gSources;

// host GL thread: records the source, then hands it to the driver.
void GLAPIENTRY recordShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                                   const GLint* lengths) {
    Source source;
    for (GLsizei i = 0; i < count; ++i) {
        const bool sized = lengths != nullptr && lengths[i] >= 0;
        source.text.append(strings[i], sized ? size_t(lengths[i]) : std::strlen(strings[i]));
    }
    glGetShaderiv(shader, GL_SHADER_TYPE, &source.type);
    gSources.push_back(source);
    gDriverShaderSource(shader, count, strings, lengths);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Loads the library, lets a first instance initialise GLEW (which sets the pointers), then
// records what a second instance compiles.
bool dumpLibrary(const std::string& path, const std::string& outDir) {
    host::PluginLibrary plugin;
    std::string error;
    if (!plugin.load(path, error) || plugin.initialise() != FF_SUCCESS) {
        std::fprintf(stderr, "dump_shaders: cannot load %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    bool ok = true;
    {
        host::PluginInstance first(plugin);
        ok = first.instantiate(64, 36, error) && first.deinstantiate() == FF_SUCCESS;
    }
    gSources.clear();
    gDriverShaderSource = __glewShaderSource;
    __glewShaderSource = &recordShaderSource;
    {
        host::PluginInstance second(plugin);
        ok = ok && second.instantiate(64, 36, error) && second.deinstantiate() == FF_SUCCESS;
    }
    __glewShaderSource = gDriverShaderSource;
    if (!ok) {
        std::fprintf(stderr, "dump_shaders: %s did not instantiate: %s\n", path.c_str(),
                     error.c_str());
    }
    std::set<std::string> seen;
    int n = 0;
    for (const Source& source : gSources) {
        if (!seen.insert(source.text).second) {
            continue;
        }
        const char* stage = source.type == GL_VERTEX_SHADER ? "vert" : "frag";
        const std::string file =
            outDir + "/" + baseName(path) + "-" + std::to_string(n++) + "." + stage;
        std::ofstream(file) << source.text;
        std::printf("%s\n", file.c_str());
    }
    plugin.deinitialise();
    plugin.unload();
    return ok && n > 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR PLUGIN...\n", argv[0]);
        return 2;
    }
    host::GLContext context;
    std::string error;
    if (!context.create(error)) {
        std::fprintf(stderr, "dump_shaders: no GL context: %s\n", error.c_str());
        return 1;
    }
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        ok = dumpLibrary(argv[i], argv[1]) && ok;
    }
    return ok ? 0 : 1;
}
