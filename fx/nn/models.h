// The three networks compiled into the library (tables generated into fx/nn/models/).
#pragma once

#include "fx/nn/net_desc.h"

namespace fx {

extern const NetDesc kSegNetSquare; // person segmentation, 256 x 256 input
extern const NetDesc kSegNetWide;   // person segmentation, 144 x 256 input
extern const NetDesc kFaceNet;      // face detector, 128 x 128 input

} // namespace fx
