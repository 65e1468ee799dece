#include "VORKA/viewmodels/ServiceListModel.h"

#include <iterator>

namespace vorka::app {

namespace {

QString typeText(const api::ServiceModel& line) {
    if (!line.serviceType) return {};
    return *line.serviceType == api::VPNServiceType::staticVPN ? qtTrId("Static_VPN") : qtTrId("Dynamic_VPN");
}

// A changing line's address only means something while it is the one connected.
QString addressText(const api::ServiceModel& line, ServiceListModel::Kind kind) {
    if (line.publicIP.empty()) return QStringLiteral("-");
    const bool dynamic = line.serviceType == api::VPNServiceType::dynamicVPN;
    return kind == ServiceListModel::Current || !dynamic ? QString::fromStdString(line.publicIP)
                                                         : QStringLiteral("-");
}

ServiceListModel::Period period(const api::ServiceModel& line) {
    if (line.payType != api::VPNServicePaymentType::normal) return ServiceListModel::Recurring;
    return line.isEndService ? ServiceListModel::NoPeriod : ServiceListModel::UntilEnd;
}

} // namespace

ServiceListModel::ServiceListModel(QObject* parent) : QAbstractListModel(parent) {}

int ServiceListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(sections_[Current].size() + sections_[Enabled].size() + sections_[Ended].size());
}

int ServiceListModel::offset(Kind kind) const {
    int at = 0;
    for (int k = Current; k < kind; ++k)
        at += static_cast<int>(sections_[k].size());
    return at;
}

ServiceListModel::Kind ServiceListModel::kind(int row) const {
    for (int k = Current; k < Ended; ++k) {
        const int size = static_cast<int>(sections_[k].size());
        if (row < size) return static_cast<Kind>(k);
        row -= size;
    }
    return Ended;
}

QVariant ServiceListModel::data(const QModelIndex& index, int role) const {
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
        return typeText(line);
    case AddressTextRole:
        return addressText(line, k);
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
                                   std::vector<api::ServiceModel> ended, bool reset) {
    const int before = rowCount();
    if (reset) {
        beginResetModel();
        sections_ = {std::move(current), std::move(enabled), std::move(ended)};
        endResetModel();
    } else {
        updateSection(Current, std::move(current));
        updateSection(Enabled, std::move(enabled));
        updateSection(Ended, std::move(ended));
    }
    if (rowCount() != before) emit countChanged();
}

void ServiceListModel::updateSection(Kind kind, std::vector<api::ServiceModel> lines) {
    auto& held = sections_[kind];
    const int at = offset(kind);
    std::size_t kept = 0;
    while (kept < held.size() && kept < lines.size() && held[kept].no == lines[kept].no &&
           held[kept].subID == lines[kept].subID)
        ++kept;
    for (std::size_t i = 0; i < kept; ++i) {
        if (held[i] == lines[i]) continue;
        held[i] = std::move(lines[i]);
        const QModelIndex changed = index(at + static_cast<int>(i));
        emit dataChanged(changed, changed);
    }
    if (kept < held.size()) {
        beginRemoveRows({}, at + static_cast<int>(kept), at + static_cast<int>(held.size()) - 1);
        held.resize(kept);
        endRemoveRows();
    }
    if (kept < lines.size()) {
        beginInsertRows({}, at + static_cast<int>(kept), at + static_cast<int>(lines.size()) - 1);
        held.insert(held.end(), std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(kept)),
                    std::make_move_iterator(lines.end()));
        endInsertRows();
    }
}

} // namespace vorka::app
