#include "VORKA/viewmodels/NoticeListModel.h"

#include <iterator>

namespace vorka::app {

NoticeListModel::NoticeListModel(QObject* parent) : QAbstractListModel(parent) {}

int NoticeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant NoticeListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& notice = notices_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case NoRole:
        return QVariant::fromValue<qint64>(notice.no);
    case TitleRole:
        return QString::fromStdString(notice.title);
    case RegistDateRole:
        return QString::fromStdString(notice.registDate);
    }
    return {};
}

QHash<int, QByteArray> NoticeListModel::roleNames() const {
    return {{NoRole, "no"}, {TitleRole, "title"}, {RegistDateRole, "registDate"}};
}

void NoticeListModel::replace(std::vector<api::NoticeModel> notices) {
    const int before = count();
    beginResetModel();
    notices_ = std::move(notices);
    endResetModel();
    if (count() != before) emit countChanged();
}

void NoticeListModel::append(std::vector<api::NoticeModel> notices) {
    if (notices.empty()) return;
    beginInsertRows({}, count(), count() + static_cast<int>(notices.size()) - 1);
    notices_.insert(notices_.end(), std::make_move_iterator(notices.begin()),
                    std::make_move_iterator(notices.end()));
    endInsertRows();
    emit countChanged();
}

} // namespace vorka::app
