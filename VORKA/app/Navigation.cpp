/*
 * Tells screens apart by kind first, then by the one payload that kind uses: subID_ for
 * ServiceDetail, no_ for NoticeDetail. Equality and qHash switch over the same cases, so equal
 * values hash alike; a new kind with a payload needs a case in both.
 */
#include "VORKA/app/Navigation.h"

namespace vorka::app {

bool Navigation::operator==(const Navigation& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case ServiceDetail:
        return subID_ == other.subID_;
    case NoticeDetail:
        return no_ == other.no_;
    default:
        return true;
    }
}

Navigation Navigation::tabRoot(Tab::Value tab, const QString& memberType, const QString& username) {
    switch (tab) {
    case Tab::Home:
        return home();
    case Tab::Vpn:
        if (memberType == QLatin1String("sub")) return serviceDetail(username);
        if (memberType == QLatin1String("main")) return serviceList();
        return {};
    case Tab::Notice:
        return noticeList();
    case Tab::Setting:
        return setting();
    case Tab::Homepage:
        return {};
    }
    // Any tab value without a case above gets the Empty screen.
    return {};
}

size_t qHash(const Navigation& navigation, size_t seed) {
    switch (navigation.kind()) {
    case Navigation::ServiceDetail:
        return qHashMulti(seed, int(navigation.kind()), navigation.subID());
    case Navigation::NoticeDetail:
        return qHashMulti(seed, int(navigation.kind()), navigation.no());
    default:
        return qHashMulti(seed, int(navigation.kind()));
    }
}

} // namespace vorka::app
