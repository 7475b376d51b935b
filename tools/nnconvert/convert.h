// Turns a TFLite model into the framework's descriptor form.
#pragma once

#include "tools/nnconvert/converted_net.h"
#include "tools/nnconvert/tflite_model.h"

namespace nnconvert {

// Drops the DEQUANTIZE operators (their FLOAT16 constants become the weight blob, bit patterns
// unchanged) and maps every other operator, in file order, to one node that writes tensor
// index + 1. Throws std::runtime_error for anything the interpreter could not run as the model
// means it.
ConvertedNet convertTfModel(const TfModel& model);

} // namespace nnconvert
