/*
 * Registers the compiled-in resource bundle; Q_INIT_RESOURCE must be called outside any namespace.
 */
#include "platform/Resources.h"

#include <QtGlobal>

static void InitArdelioResources() { Q_INIT_RESOURCE(ardelio); }

namespace platform {

void InitResources() { InitArdelioResources(); }

}  // namespace platform
