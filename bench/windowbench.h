// What the benchmarks of the real window share.
#pragma once

#include <QEventLoop>
#include <QObject>

#include "view/qarview.h"

namespace bench {

// Returns once the refreshes the window starts with have ended, so that none of them is
// counted in the first run.
inline void WaitForStartRefreshes(qar::CQarView* view) {
    QEventLoop settle;
    QObject::connect(view, &qar::CQarView::listRefreshed, &settle, [&] {
        if (!view->IsScanning())
            settle.quit();
    });
    if (view->IsScanning())
        settle.exec();
}

}  // namespace bench
