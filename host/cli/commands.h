// The commands of qorfx-host; each returns the process exit code or throws CliError.
#pragma once

#include "host/cli/options.h"

namespace host::cli {

int runInfo(const Options& options);
int runRender(const Options& options);
int runVideo(const Options& options);
int runSheet(const Options& options);
int runBench(const Options& options);

} // namespace host::cli
