#pragma once

#include <QString>

namespace platform {

// Folder of the running executable, ending in a path separator.
QString ExecutableFolder();

// The user's own folder for Ardelio's settings, ending in a separator:
// $XDG_CONFIG_HOME/Ardelio/ when that variable holds an absolute path,
// else ~/.config/Ardelio/.
QString UserConfigFolder();

// The user's own folder for what Ardelio keeps of its own (its history),
// ending in a separator: $XDG_STATE_HOME/Ardelio/ when that variable holds an
// absolute path, else ~/.local/state/Ardelio/.
QString UserStateFolder();

// Where dns.ini lives, ending in a separator: `exeFolder` when a dns.ini is
// already there (of any kind) or the user may create files in it (a portable
// or development copy); otherwise `userFolder`, so that an installed program
// in a system folder can still be configured.
QString ChooseConfigFolder(const QString& exeFolder, const QString& userFolder);

// ChooseConfigFolder() for the running executable and the user.
QString ConfigFolder();

// Creates `folder` and the missing folders above it, each with mode 0700 (it
// will hold credentials); an existing folder is left as it is. Returns
// whether `folder` is a folder afterwards.
bool MakePrivateFolder(const QString& folder);

}  // namespace platform
