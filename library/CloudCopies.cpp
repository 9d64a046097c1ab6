#include "library/CloudCopies.h"

#include <QtGlobal>

// The rotating cloud copies arrive with the library watcher; until then the
// local library is the only one, and there is nothing to bring in or send.
void restoreCloudDatabase(bool db2Existed)
{
    Q_UNUSED(db2Existed);
}

void copyCloudDatabaseToCloudFolder() {}
