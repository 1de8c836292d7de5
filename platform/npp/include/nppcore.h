// Host platform: NPP's core calls.
#pragma once

#include "nppdefs.h"

extern "C" {
// Fills the context for the current device and the stream NPP was last given (0 at first).
NppStatus nppGetStreamContext(NppStreamContext* ctx);
cudaStream_t nppGetStream(void);
NppStatus nppSetStream(cudaStream_t stream);
}
