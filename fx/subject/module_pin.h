// Keeps the library loaded for the rest of the process once a thread of its own may run: a host
// that unloads it while a worker still executes its code would crash.
#pragma once

namespace fx {

// Host GL thread. Pins the library that contains this function; only the first call does work.
void pinModuleOnce();

} // namespace fx
