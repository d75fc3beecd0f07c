#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// The importer script the window starts: the packaged copy of an installed
// version, the copy beside the launcher, then an absolute VREL_IMPORTER_PATH;
// the first regular file that is not a symbolic link, canonical; else "".
QString importerScript();

// The name of a fresh import directory: UTC time to the millisecond and a UUID.
QString importDirectoryName(const QDateTime& utc, const QUuid& id);
