#pragma once

#include "api/models/NoticeModel.h"

#include <QAbstractListModel>
#include <QtQmlIntegration/qqmlintegration.h>

#include <vector>

namespace vorka::app {

// The notices as QML reads them, one row each: the screen it opens (which carries its number whole),
// its title and registration date. A further
// page is inserted after the rows held; a first page replaces them in place, rows that stay keeping
// their delegates.
class NoticeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The notice list view model makes its rows")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { DestinationRole = Qt::UserRole + 1, TitleRole, RegistDateRole };

    explicit NoticeListModel(QObject* parent = nullptr);

    int count() const { return static_cast<int>(notices_.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<api::NoticeModel>& notices() const { return notices_; }
    void replace(std::vector<api::NoticeModel> notices);
    void append(std::vector<api::NoticeModel> notices);

signals:
    void countChanged();

private:
    std::vector<api::NoticeModel> notices_;
};

} // namespace vorka::app
