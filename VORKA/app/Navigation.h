#pragma once

#include "VORKA/app/AppEnums.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace vorka::app {

// A screen of the tab screens, with what it is about: a tab's root or a destination on the navigation
// stack. Equal when the same case with equal payloads. The empty one shows nothing.
class Navigation {
    Q_GADGET
    QML_VALUE_TYPE(navigation)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString subID READ subID CONSTANT)
    Q_PROPERTY(qint64 no READ no CONSTANT)

public:
    enum Kind { Empty, Home, ServiceList, ServiceDetail, NoticeList, NoticeDetail, Setting };
    Q_ENUM(Kind)

    Navigation() = default;
    static Navigation home() { return Navigation(Home, {}, 0); }
    static Navigation serviceList() { return Navigation(ServiceList, {}, 0); }
    static Navigation serviceDetail(const QString& subID) { return Navigation(ServiceDetail, subID, 0); }
    static Navigation noticeList() { return Navigation(NoticeList, {}, 0); }
    static Navigation noticeDetail(qint64 no) { return Navigation(NoticeDetail, {}, no); }
    static Navigation setting() { return Navigation(Setting, {}, 0); }
    // What a tab shows under its stack: a main member's service tab lists the lines, a sub member's
    // shows its one line (its ID is the line's); a member of no known type, and the homepage tab, none.
    static Navigation tabRoot(Tab::Value tab, const QString& memberType, const QString& username);

    Kind kind() const { return kind_; }
    QString subID() const { return subID_; }
    qint64 no() const { return no_; }

    // Only the payload of the case counts.
    bool operator==(const Navigation& other) const;
    bool operator!=(const Navigation& other) const { return !(*this == other); }

private:
    Navigation(Kind kind, QString subID, qint64 no) : kind_(kind), subID_(std::move(subID)), no_(no) {}

    Kind kind_ = Empty;
    QString subID_;
    qint64 no_ = 0;
};

// The case's position, then its payload.
size_t qHash(const Navigation& navigation, size_t seed = 0);

} // namespace vorka::app
