#pragma once

class QFile;

namespace trash {

// Takes a closed file away from its folder the way the desktop does: into the trash (the
// Recycle Bin on Windows), from where the user can bring it back. Where the file's volume has no
// trash, or the move fails, the file is deleted instead. False when it could be neither moved
// nor deleted; the file's error then says why the deletion failed.
// Keeps no state between calls, so files may be taken away from several threads at once.
bool move_or_delete(QFile &file);

} // namespace trash
