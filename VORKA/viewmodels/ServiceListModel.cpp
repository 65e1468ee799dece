/*
 * Keeps three vectors of lines, one per section, and shows them to the view as one flat list in
 * the order of the Kind values. A flat row is turned into a section by kind() and into a place
 * inside it by subtracting offset(), and both work from the vectors' present sizes. New data comes
 * in through setSections, which hands each section to updateSection to be edited in place, with
 * the model signals sent around each edit.
 */
#include "VORKA/viewmodels/ServiceListModel.h"

#include "VORKA/viewmodels/LineCells.h"

#include <algorithm>
#include <iterator>

namespace vorka::app {

namespace {

// The payment type is looked at first, so a recurring line gives Recurring even when it has ended.
ServiceListModel::Period period(const api::ServiceModel& line) {
    if (line.payType != api::VPNServicePaymentType::normal) return ServiceListModel::Recurring;
    return line.isEndService ? ServiceListModel::NoPeriod : ServiceListModel::UntilEnd;
}

} // namespace

ServiceListModel::ServiceListModel(QObject* parent) : QAbstractListModel(parent) {}

int ServiceListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children.
    if (parent.isValid()) return 0;
    return static_cast<int>(sections_[Current].size() + sections_[Enabled].size() + sections_[Ended].size());
}

// The flat row where a section starts, which is the size of the sections before it. With sizes 1,
// 2 and 3, Ended starts at 1 + 2 = 3.
int ServiceListModel::offset(Kind kind) const {
    int at = 0;
    for (int k = Current; k < kind; ++k)
        at += static_cast<int>(sections_[k].size());
    return at;
}

// Takes the section sizes off the row until it fits. With sizes 1, 2 and 3, row 2 becomes 1 after
// Current and falls in Enabled. A row past the end also gives Ended, so callers check the range
// first.
ServiceListModel::Kind ServiceListModel::kind(int row) const {
    for (int k = Current; k < Ended; ++k) {
        const int size = static_cast<int>(sections_[k].size());
        if (row < size) return static_cast<Kind>(k);
        row -= size;
    }
    return Ended;
}

QVariant ServiceListModel::data(const QModelIndex& index, int role) const {
    // Must come before the lookup below, which indexes the vector unchecked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Kind k = kind(index.row());
    const auto& line = sections_[k][static_cast<size_t>(index.row() - offset(k))];
    switch (role) {
    case KindRole:
        return k;
    case NoRole:
        return QVariant::fromValue<qint64>(line.no);
    case SubIDRole:
        return QString::fromStdString(line.subID);
    case TypeTextRole:
        return lineTypeText(line);
    case AddressTextRole:
        return lineAddressText(line, k == Current);
    case PeriodRole:
        return period(line);
    case EndDateRole:
        return QString::fromStdString(line.endDate);
    }
    return {};
}

QHash<int, QByteArray> ServiceListModel::roleNames() const {
    return {{KindRole, "kind"},
            {NoRole, "no"},
            {SubIDRole, "subID"},
            {TypeTextRole, "typeText"},
            {AddressTextRole, "addressText"},
            {PeriodRole, "period"},
            {EndDateRole, "endDate"}};
}

void ServiceListModel::setSections(std::vector<api::ServiceModel> current,
                                   std::vector<api::ServiceModel> enabled,
                                   std::vector<api::ServiceModel> ended) {
    // Rows that stay keep their delegates (and the list its scroll position), also on a refresh.
    const int before = rowCount();
    // One section at a time: the later ones still hold their old lines, so the row count stays
    // true at each signal.
    updateSection(Current, std::move(current));
    updateSection(Enabled, std::move(enabled));
    updateSection(Ended, std::move(ended));
    if (rowCount() != before) emit countChanged();
}

// After step i, held[0..i] matches lines[0..i]. With A B C D held and A C E D coming in, A stays,
// B is removed, E is inserted before D, and D stays.
void ServiceListModel::updateSection(Kind kind, std::vector<api::ServiceModel> lines) {
    // Walks the new lines against the rows held: a row of the same line stays (updated when it
    // changed), rows before a line held further on go, a line not held is inserted.
    auto& held = sections_[kind];
    const int at = offset(kind);
    // Identity only; a line with the same number and subID but other contents is an update, not a
    // new row.
    const auto same = [](const api::ServiceModel& a, const api::ServiceModel& b) {
        return a.no == b.no && a.subID == b.subID;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int row = at + static_cast<int>(i);
        if (i < held.size() && same(held[i], lines[i])) {
            if (held[i] == lines[i]) continue;
            held[i] = std::move(lines[i]);
            emit dataChanged(index(row), index(row));
            continue;
        }
        const auto later = std::find_if(held.begin() + static_cast<std::ptrdiff_t>(std::min(i, held.size())),
                                        held.end(), [&](const auto& h) { return same(h, lines[i]); });
        if (later != held.end()) {
            // At least 1, since held[i] itself did not match.
            const auto gone = static_cast<int>(later - held.begin()) - static_cast<int>(i);
            beginRemoveRows({}, row, row + gone - 1);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i), later);
            endRemoveRows();
            if (!(held[i] == lines[i])) {
                held[i] = std::move(lines[i]);
                emit dataChanged(index(row), index(row));
            }
            continue;
        }
        // A run of lines none of which is held goes in as one block.
        std::size_t end = i + 1;
        const auto isHeld = [&](const api::ServiceModel& line) {
            return std::any_of(held.begin() + static_cast<std::ptrdiff_t>(std::min(i, held.size())),
                               held.end(), [&](const auto& h) { return same(h, line); });
        };
        while (end < lines.size() && !isHeld(lines[end]))
            ++end;
        beginInsertRows({}, row, row + static_cast<int>(end - i) - 1);
        held.insert(held.begin() + static_cast<std::ptrdiff_t>(i),
                    std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(i)),
                    std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(end)));
        endInsertRows();
        // The loop's own increment then moves on to the first line after the block.
        i = end - 1;
    }
    // What is left past the new lines matched none of them; an empty list clears the section here.
    if (held.size() > lines.size()) {
        beginRemoveRows({}, at + static_cast<int>(lines.size()), at + static_cast<int>(held.size()) - 1);
        held.resize(lines.size());
        endRemoveRows();
    }
}

} // namespace vorka::app
