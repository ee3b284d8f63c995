#pragma once

namespace platform {

// Gives the pages of freed heap memory back to the system. Parsing the
// certificate store for one https handshake takes a few MiB that are freed
// again right after, but scattered among live blocks; without this they stay
// resident for the rest of a run that lasts months.
void ReleaseFreedHeap();

}  // namespace platform
