#pragma once
// Whether another user of the machine could change what a path leads to, or replace it: the
// settings file and the hand-over's fallback folder are examined alike (ownedpath_unix.cpp;
// Unix only).
#include <QString>

namespace pelorin {

struct PathPlace {
    QString file;    // what the path leads to (it may not be there yet); empty when its links go round in a circle
    QString unsafe;  // empty, or why it must not be used: who else could change it
    QString culprit;            // with `unsafe`: the entry on the way that another user could change
    bool foreignOwner = false;  // with `unsafe`: it belongs to another user (otherwise others may write to it)
};

// Follows `path` from the root as the system does, links included. Every entry on the way
// must be this user's or root's, and no folder may let others add or replace entries, unless
// its sticky bit keeps them from replacing those of others (as in /tmp); the folder that holds
// a file at the end has no such exception. Entries that are not there yet are not examined.
PathPlace ExaminePath(const QString &path);

}  // namespace pelorin
