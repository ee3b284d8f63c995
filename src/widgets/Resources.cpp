#include "widgets/Resources.h"

#include <QtGlobal>

// The pictures are compiled into the core, a static library: nothing refers
// to them, so the linker would drop them unless this registers them, and
// Q_INIT_RESOURCE must be called from outside any namespace.
static void InitArdelioResources() { Q_INIT_RESOURCE(ardelio); }

namespace widgets {

void InitResources() { InitArdelioResources(); }

}  // namespace widgets
