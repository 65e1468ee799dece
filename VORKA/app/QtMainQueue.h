#pragma once

#include "platform/notify/MainQueue.h"

#include <QObject>
#include <QPointer>

namespace vorka::app {

// The main queue of the app: work runs on the thread of the context object (the GUI thread) from
// Qt's event loop, in posting order. Work posted after the context has gone is dropped.
class QtMainQueue final : public notify::MainQueue {
public:
    explicit QtMainQueue(QObject* context);
    void post(Work work) override;

private:
    QPointer<QObject> context_;
};

} // namespace vorka::app
