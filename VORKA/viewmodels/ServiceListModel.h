#pragma once

#include "api/models/ServiceModel.h"

#include <QAbstractListModel>
#include <QtQmlIntegration/qqmlintegration.h>

#include <array>
#include <vector>

namespace vorka::app {

// The service list's rows as QML reads them: the line in use, the open lines, then the ended lines,
// each row with what its card shows. A page that only adds lines inserts rows; the rows already
// shown stay as they are, so the view keeps its delegates and its scroll position.
class ServiceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The service list view model makes its rows")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Kind { Current, Enabled, Ended };
    Q_ENUM(Kind)
    // What the period badge shows: the recurring-payment text, nothing (an ended line), or how long
    // until the line's end date.
    enum Period { Recurring, NoPeriod, UntilEnd };
    Q_ENUM(Period)
    enum Role {
        KindRole = Qt::UserRole + 1,
        NoRole,
        SubIDRole,
        TypeTextRole,
        AddressTextRole,
        PeriodRole,
        EndDateRole,
    };
    Q_ENUM(Role)

    explicit ServiceListModel(QObject* parent = nullptr);

    int count() const { return rowCount(); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<api::ServiceModel>& section(Kind kind) const { return sections_[kind]; }
    Kind kind(int row) const;

    // Each section brought to its new lines in place, on a further page as on a refresh: rows that
    // stay keep their delegates, changed ones are updated, the rest removed or inserted.
    void setSections(std::vector<api::ServiceModel> current, std::vector<api::ServiceModel> enabled,
                     std::vector<api::ServiceModel> ended);

signals:
    void countChanged();

private:
    int offset(Kind kind) const;
    void updateSection(Kind kind, std::vector<api::ServiceModel> lines);

    std::array<std::vector<api::ServiceModel>, 3> sections_;
};

} // namespace vorka::app
