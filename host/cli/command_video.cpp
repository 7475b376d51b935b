#include "host/cli/cli_error.h"
#include "host/cli/commands.h"

namespace host::cli {

int runVideo(const Options&) {
    throw failure("video is not built yet");
}

} // namespace host::cli
