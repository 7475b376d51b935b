// The host boundary as one table: every function code plugMain answers, with its handler, the
// instance it works on, the answer the host gets when the code cannot be served, and the thread a
// host may send it from. plug_main.cpp holds the table; codes it does not list answer FF_FAIL.
#pragma once

#include "ffgl/ffgl_types.h"

#include <cstdint>
#include <optional>
#include <span>

class CFFGLPlugin;

namespace ffgl {

enum class InstanceUse : uint8_t {
    None,     // answered from the registration or the prototype; the host's instance is ignored
    Required, // acts on the host's instance; without one the code fails
    Optional, // answered by the host's instance when it passes one, else by the prototype
};

// What the host gets for a code that cannot be served: hosts test the name getters for null,
// and the counts that have no failure value answer 0.
enum class FailureAnswer : uint8_t { Fail, NullPointer, ZeroCount };

enum class HostThread : uint8_t { GL, Any };

// The instance is null for a None row and never null for a Required row. An empty answer means
// the code cannot be served: the host gets the row's failure answer.
using CodeHandler = std::optional<FFMixed> (*)(FFMixed input, CFFGLPlugin* instance);

struct FunctionRow {
    FFUInt32 code;
    CodeHandler handler;
    InstanceUse instance;
    FailureAnswer failure;
    HostThread thread;
};

// any thread
FFMixed failureAnswer(FailureAnswer failure);
// any thread: the table, and its row of one code (null for codes it does not list).
std::span<const FunctionRow> functionTable();
const FunctionRow* findFunction(FFUInt32 code);

} // namespace ffgl
