#pragma once

#include <QString>

namespace platform {

// Folder of the running executable, ending in a path separator.
QString ExecutableFolder();

}  // namespace platform
