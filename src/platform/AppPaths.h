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

// Where dns.ini lives, ending in a separator: `exeFolder` (a portable or
// development copy) when the user owns it, no other user may write to it, and
// it holds a dns.ini of the user's (of any kind) or the user may create files
// in it; otherwise `userFolder`, so that an installed program in a system
// folder can still be configured. A folder writable by others, or by a group
// with members besides the user, counts as shared, sticky bit or not: another
// user could plant a dns.ini there or read the one made there.
QString ChooseConfigFolder(const QString& exeFolder, const QString& userFolder);

// ChooseConfigFolder() for the running executable and the user.
QString ConfigFolder();

// Creates `folder` and the missing folders above it, each with mode 0700 (it
// will hold credentials); an existing folder is left as it is. Returns
// whether `folder` is a folder afterwards.
bool MakePrivateFolder(const QString& folder);

}  // namespace platform
