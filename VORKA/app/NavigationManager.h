#pragma once

#include "VORKA/app/Navigation.h"

#include <QList>
#include <QObject>
#include <QVariant>

#include <optional>

namespace vorka::app {

// The tab screens' navigation stack: the path the stack shows and the history of what was pushed
// since the path was last emptied. History never holds fewer entries than the path: only push adds
// to the path, and it adds to both; going back on the stack removes from the path alone.
class NavigationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList path READ pathValues NOTIFY pathChanged)
    Q_PROPERTY(QVariantList history READ historyValues NOTIFY historyChanged)
    Q_PROPERTY(QVariant lastHistory READ lastHistoryValue NOTIFY historyChanged)

public:
    using QObject::QObject;

    const QList<Navigation>& path() const { return path_; }
    const QList<Navigation>& history() const { return history_; }
    // Each write announces one change of its field.
    void setPath(QList<Navigation> path);
    void setHistory(QList<Navigation> history);
    std::optional<Navigation> lastHistory() const;

    Q_INVOKABLE virtual void push(const vorka::app::Navigation& destination);
    Q_INVOKABLE virtual void pop();
    Q_INVOKABLE virtual void reset();
    // The stack's own back: the path loses its top, the history keeps it.
    Q_INVOKABLE void back();

    // Destinations for QML.
    Q_INVOKABLE vorka::app::Navigation serviceList() const { return Navigation::serviceList(); }
    Q_INVOKABLE vorka::app::Navigation serviceDetail(const QString& subID) const {
        return Navigation::serviceDetail(subID);
    }
    Q_INVOKABLE vorka::app::Navigation noticeList() const { return Navigation::noticeList(); }
    Q_INVOKABLE vorka::app::Navigation noticeDetail(qint64 no) const { return Navigation::noticeDetail(no); }
    Q_INVOKABLE vorka::app::Navigation setting() const { return Navigation::setting(); }

signals:
    void pathChanged();
    void historyChanged();

private:
    QVariantList pathValues() const;
    QVariantList historyValues() const;
    QVariant lastHistoryValue() const;

    QList<Navigation> path_;
    QList<Navigation> history_;
};

} // namespace vorka::app
