#pragma once

namespace widgets {

// Registers the pictures and icons compiled into the core library.
void InitResources();

}  // namespace widgets
