// The headless FFGL host: everything tests, benchmarks and the command-line tool need to load a
// plug-in and drive it exactly as a real host does.
//
//   host::GLContext context;            // EGL surfaceless (Linux) / hidden WGL window (Windows)
//   context.create(error);
//   host::PluginLibrary plugin;         // dlopen + plugMain + SetLogCallback -> host::HostLog
//   plugin.load(path, error);
//   plugin.initialise();                // code 34
//   host::PluginInstance fx(plugin);
//   fx.instantiate(1920, 1080, error);  // code 18 into a host framebuffer of that size
//   host::InputTexture input;
//   input.create(host::makeTestCard(1920, 1080), error);
//   fx.setParameter(index, 0.5f);       // code 8
//   fx.process(input);                  // code 17, then the GL state check
//   host::Image out = fx.readOutput();  // bottom row first
//   fx.deinstantiate();                 // code 19
//   input.release();
//   plugin.deinitialise();              // code 2
#pragma once

#include "host/gl_context.h"
#include "host/gl_state_check.h"
#include "host/host_framebuffer.h"
#include "host/host_log.h"
#include "host/image.h"
#include "host/input_texture.h"
#include "host/plugin_instance.h"
#include "host/plugin_library.h"
#include "host/shared_library.h"
#include "host/test_card.h"
