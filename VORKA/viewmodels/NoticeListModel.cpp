/*
 * Keeps the notices in a vector and tells the views about each change as narrowly as it can.
 * replace() leaves the common start of the old and new lists in place and swaps only the rest,
 * while append() adds at the end. Insertions and removals sit between their begin and end calls,
 * as Qt's item models require.
 */
#include "VORKA/viewmodels/NoticeListModel.h"

#include "VORKA/app/Navigation.h"

#include <iterator>

namespace vorka::app {

NoticeListModel::NoticeListModel(QObject* parent) : QAbstractListModel(parent) {}

int NoticeListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : count();
}

QVariant NoticeListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& notice = notices_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case DestinationRole:
        return QVariant::fromValue(Navigation::noticeDetail(notice.no));
    case TitleRole:
        return QString::fromStdString(notice.title);
    case RegistDateRole:
        return QString::fromStdString(notice.registDate);
    }
    return {};
}

QHash<int, QByteArray> NoticeListModel::roleNames() const {
    return {{DestinationRole, "destination"}, {TitleRole, "title"}, {RegistDateRole, "registDate"}};
}

void NoticeListModel::replace(std::vector<api::NoticeModel> notices) {
    // Rows that stay keep their delegates (and the list its scroll position).
    const int before = count();
    std::size_t kept = 0;
    // Rows match by number and position. With 9, 8, 7 held and 9, 8, 6, 5 arriving, two rows are
    // kept, one is removed and two are inserted; a new notice at the front keeps none.
    while (kept < notices_.size() && kept < notices.size() && notices_[kept].no == notices[kept].no)
        ++kept;
    for (std::size_t i = 0; i < kept; ++i) {
        if (notices_[i] == notices[i]) continue;
        // Moving out is fine here, since the insertion below starts at `kept` and does not read
        // these entries again.
        notices_[i] = std::move(notices[i]);
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed);
    }
    if (kept < notices_.size()) {
        // The last row is inclusive, hence the minus one.
        beginRemoveRows({}, static_cast<int>(kept), static_cast<int>(notices_.size()) - 1);
        notices_.resize(kept);
        endRemoveRows();
    }
    if (kept < notices.size()) {
        beginInsertRows({}, static_cast<int>(kept), static_cast<int>(notices.size()) - 1);
        notices_.insert(notices_.end(),
                        std::make_move_iterator(notices.begin() + static_cast<std::ptrdiff_t>(kept)),
                        std::make_move_iterator(notices.end()));
        endInsertRows();
    }
    if (count() != before) emit countChanged();
}

void NoticeListModel::append(std::vector<api::NoticeModel> notices) {
    // Without rows the last index would fall below the first, which beginInsertRows() does not
    // allow.
    if (notices.empty()) return;
    beginInsertRows({}, count(), count() + static_cast<int>(notices.size()) - 1);
    notices_.insert(notices_.end(), std::make_move_iterator(notices.begin()),
                    std::make_move_iterator(notices.end()));
    endInsertRows();
    emit countChanged();
}

} // namespace vorka::app
