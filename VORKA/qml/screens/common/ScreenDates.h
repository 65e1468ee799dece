#pragma once

#include "Design/Foundation/DateFormat.h"
#include "platform/clock/Clock.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class QJSEngine;
class QQmlEngine;

namespace vorka::app {

// The screens' renderings of the server's timestamps, read against one clock in the system's time
// zone: the system's clock unless a test hands its own.
class ScreenDates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // One per process: QML takes it through create(), and a test sets its clock from outside QML.
    static ScreenDates& shared();
    static ScreenDates* create(QQmlEngine*, QJSEngine*);

    // Null goes back to the system's clock.
    void setClock(Clock* clock) { clock_ = clock; }

    // "yyyy.MM.dd", or "" for a text that is no timestamp.
    Q_INVOKABLE QString dotDate(const QString& timestamp) const;
    // Seven calendar days have passed since the timestamp; false for a text that is no timestamp.
    Q_INVOKABLE bool isWeekPassed(const QString& timestamp) const;

private:
    // Private, so that QML takes the shared instance through create() instead of making its own.
    ScreenDates() = default;
    Design::Dates dates() const;

    Clock* clock_ = nullptr;
};

} // namespace vorka::app
