/*
 * Holds the GL context, the loaded plug-in and its parameters for a command, and reports load
 * problems with specific messages. open or openForInfo runs first: each creates the context, then
 * load checks, loads and initialises the plug-in. displaySearch makes the display-text instance on
 * first use for parseParameters and parseVariation; the destructor undoes setup in reverse, and
 * printPluginLog drains the plug-in's log lines to stderr.
 */
#include "host/cli/session.h"

#include "host/cli/cli_error.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace host::cli {

const char* pluginTypeName(FFUInt32 type) {
    switch (type) {
    case FF_EFFECT:
        return "effect";
    case FF_SOURCE:
        return "source";
    case FF_MIXER:
        return "mixer";
    default:
        return "unknown";
    }
}

// The display instance goes before deinitialise, the log is printed while the library is still
// loaded, and the context goes last; the flags let a Session whose open threw partway still tear
// down.
Session::~Session() {
    if (displayInstance_ && displayInstance_->isInstantiated()) {
        displayInstance_->deinstantiate();
    }
    if (initialised_) {
        plugin_.deinitialise();
    }
    printPluginLog();
    plugin_.unload();
    context_.destroy();
}

namespace {

// A hint when the library is one for the other system, told by its first bytes.
std::string builtForOtherSystem(const std::string& path) {
    // magic starts zeroed, so a file that cannot be opened gives no hint; fewer than two bytes
    // read also give none.
    char magic[4] = {};
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        const size_t got = std::fread(magic, 1, sizeof magic, file);
        std::fclose(file);
        if (got < 2) {
            return "";
        }
    }
#ifdef _WIN32
    // ELF files start with 0x7f 'E' 'L' 'F' and Windows executables with 'M' 'Z'; each build
    // checks only for the other system's format.
    if (magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') {
        return "; it is a Linux plug-in: load it with the Linux build of qorfx-host";
    }
#else
    if (magic[0] == 'M' && magic[1] == 'Z') {
        return "; it is a Windows plug-in (a DLL): load it with the Windows build, qorfx-host.exe "
               "(under Wine: tools/wine-run.sh)";
    }
#endif
    return "";
}

} // namespace

void Session::open(const std::string& pluginPath, bool requireEffect) {
    std::string error;
    // Rendering commands need the context, so its failure ends the command.
    if (!context_.create(error)) {
        throw failure("no OpenGL 4.1 context: " + error);
    }
    hasGL_ = true;
    load(pluginPath, requireEffect);
}

void Session::openForInfo(const std::string& pluginPath) {
    std::string error;
    // Info goes on without GL; hasGL_ tells callers to leave display texts out.
    hasGL_ = context_.create(error);
    if (!hasGL_) {
        std::fprintf(stderr, "qorfx-host: no OpenGL 4.1 context (%s); display texts left out\n",
                     error.c_str());
    }
    load(pluginPath, false);
}

void Session::load(const std::string& pluginPath, bool requireEffect) {
    std::error_code code;
    // The error_code overloads do not throw; a path that cannot be checked reads as not found.
    if (!std::filesystem::exists(pluginPath, code)) {
        throw failure("plug-in " + pluginPath + " not found");
    }
    if (std::filesystem::is_directory(pluginPath, code)) {
        throw failure("plug-in " + pluginPath + " is a folder, not a library");
    }
    // A bare file name means the file here, not a search of the system's library folders.
    const std::filesystem::path absolute = std::filesystem::absolute(pluginPath, code);
    // When absolute fails, the given path is used unchanged.
    const std::string loadPath = code ? pluginPath : absolute.string();
    std::string error;
    if (!plugin_.load(loadPath, error)) {
        // This exact message from load marks a library without the entry point, told apart from
        // other load errors.
        if (error == loadPath + " has no plugMain") {
            throw failure(pluginPath + " is not an FFGL plug-in: it exports no plugMain");
        }
        throw failure("cannot load plug-in " + pluginPath + ": " + error +
                      builtForOtherSystem(pluginPath));
    }
    const PluginInfoStruct* info = plugin_.info();
    if (info == nullptr) {
        throw failure(pluginPath + " is not an FFGL 2 plug-in: it answers no plug-in information");
    }
    // The version is checked before the type, so an older plug-in gets the version message.
    if (info->APIMajorVersion != 2) {
        throw failure(pluginPath + " is not an FFGL 2 plug-in: it speaks FFGL " +
                      std::to_string(info->APIMajorVersion) + "." +
                      std::to_string(info->APIMinorVersion));
    }
    if (requireEffect && info->PluginType != FF_EFFECT) {
        throw failure(pluginPath + " is a " + pluginTypeName(info->PluginType) +
                      " plug-in, not an effect; qorfx-host renders through effects only");
    }
    if (plugin_.initialise() != FF_SUCCESS) {
        // The log is printed before throwing, so the plug-in's own reason appears above the
        // failure.
        printPluginLog();
        throw failure("plug-in " + pluginPath + " failed to initialise");
    }
    // Set only after initialise succeeded, so the destructor deinitialises only what was
    // initialised.
    initialised_ = true;
    parameters_ = plugin_.parameters();
}

const DisplaySearch& Session::displaySearch() {
    if (!displaySearch_) {
        // The instance lives on the heap, so the DisplaySearch that refers to it sees a stable
        // address; if instantiate throws, the destructor finds it not instantiated and skips it.
        displayInstance_ = std::make_unique<PluginInstance>(plugin_);
        std::string error;
        if (!displayInstance_->instantiate(64, 64, error)) {
            throw failure("no instance to read the plug-in's display texts: " + error);
        }
        displaySearch_.emplace(plugin_, *displayInstance_);
    }
    return *displaySearch_;
}

std::vector<ParameterValue> Session::parseParameters(const std::vector<ParameterAssignment>& list) {
    std::vector<ParameterValue> values;
    for (const ParameterAssignment& assignment : list) {
        const ParameterInfo& parameter = findParameter(parameters_, assignment.name);
        // --shown values are matched against display texts, which needs the display instance; the
        // others parse directly.
        values.push_back(assignment.shown ? displaySearch().find(parameter, assignment.value)
                                          : parseParameterValue(parameter, assignment.value));
    }
    return values;
}

std::vector<ParameterValue> Session::parseVariation(const std::string& argument) {
    // Only a bare NAME tries the plug-in's display steps; when there are none, or a list is given,
    // the generic rules apply.
    if (argument.find('=') == std::string::npos) {
        std::vector<ParameterValue> steps =
            displaySearch().steps(findParameter(parameters_, argument));
        if (!steps.empty()) {
            return steps;
        }
    }
    return host::cli::parseVariation(parameters_, argument);
}

void Session::checkSize(int width, int height, const std::string& what) const {
    GLint maxTexture = 0;
    GLint maxRenderbuffer = 0;
    GLint maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    // The smallest of the texture, renderbuffer and both viewport limits binds: with 16384, a
    // 20000x100 size throws, and a limit of 0 skips the check.
    const int limit = std::min({maxTexture, maxRenderbuffer, maxViewport[0], maxViewport[1]});
    if (limit > 0 && (width > limit || height > limit)) {
        throw usageError(what + " " + std::to_string(width) + "x" + std::to_string(height) +
                         " is above this GL's limit of " + std::to_string(limit) +
                         " pixels a side");
    }
}

void printPluginLog() {
    for (const LogLine& line : HostLog::take()) {
        std::fprintf(stderr, "plugin: %s\n", line.text.c_str());
    }
}

bool reportStateFailures(const PluginInstance& instance) {
    for (const std::string& failure : instance.stateFailures()) {
        std::fprintf(stderr, "qorfx-host: GL state: %s\n", failure.c_str());
    }
    return instance.stateFailures().empty();
}

} // namespace host::cli
