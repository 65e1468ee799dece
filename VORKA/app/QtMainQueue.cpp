#include "VORKA/app/QtMainQueue.h"

#include <QMetaObject>

namespace vorka::app {

QtMainQueue::QtMainQueue(QObject* context) : context_(context) {}

void QtMainQueue::post(Work work) {
    QObject* context = context_.data();
    if (!context) return;
    // Queued even from the GUI thread itself: posted work never runs inline.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

} // namespace vorka::app
