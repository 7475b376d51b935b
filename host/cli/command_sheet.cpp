#include "host/cli/cli_error.h"
#include "host/cli/commands.h"

namespace host::cli {

int runSheet(const Options&) {
    throw failure("sheet is not built yet");
}

} // namespace host::cli
