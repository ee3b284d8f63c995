#pragma once

namespace platform {

// Registers the pictures and icons compiled into the core library.
void InitResources();

}  // namespace platform
