#include "VORKA/app/Navigation.h"
#include "VORKA/viewmodels/NoticeListModel.h"
#include "VORKA/viewmodels/ServiceListModel.h"
#include "VORKA/viewmodels/VPNDetailViewModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorka::test {
namespace {

using app::ServiceListModel;
using Lines = std::vector<api::ServiceModel>;

api::ServiceModel line(std::int64_t no,
                       std::optional<api::VPNServiceType> type = api::VPNServiceType::staticVPN,
                       std::string ip = "203.0.113.1",
                       std::optional<api::VPNServicePaymentType> pay = api::VPNServicePaymentType::normal,
                       bool ended = false) {
    api::ServiceModel l;
    l.no = no;
    l.subID = "S" + std::to_string(no);
    l.serviceType = type;
    l.publicIP = std::move(ip);
    l.endDate = "2027-01-01 00:00:00";
    l.payType = pay;
    l.isEndService = ended;
    return l;
}

QVariant role(const QAbstractItemModel& model, int row, int role) {
    return model.data(model.index(row, 0), role);
}

// What a card shows follows from the line and its section. Without a translator installed, a text
// reads as its identifier.
TEST(ServiceListModel, EachRowCarriesWhatItsCardShows) {
    using D = api::VPNServiceType;
    using P = api::VPNServicePaymentType;
    struct Case {
        const char* name;
        ServiceListModel::Kind kind;
        api::ServiceModel line;
        QString type, address;
        ServiceListModel::Period period;
    };
    const Case cases[] = {
        {"static open", ServiceListModel::Enabled, line(1), "Static_VPN", "203.0.113.1",
         ServiceListModel::UntilEnd},
        {"dynamic open: no address", ServiceListModel::Enabled, line(2, D::dynamicVPN), "Dynamic_VPN", "-",
         ServiceListModel::UntilEnd},
        {"dynamic in use: its address", ServiceListModel::Current, line(3, D::dynamicVPN), "Dynamic_VPN",
         "203.0.113.1", ServiceListModel::UntilEnd},
        {"in use, no address", ServiceListModel::Current, line(4, D::staticVPN, ""), "Static_VPN", "-",
         ServiceListModel::UntilEnd},
        {"unknown kinds", ServiceListModel::Enabled, line(5, std::nullopt, "203.0.113.5", std::nullopt), "",
         "203.0.113.5", ServiceListModel::Recurring},
        {"billing", ServiceListModel::Enabled, line(6, D::staticVPN, "203.0.113.6", P::billing), "Static_VPN",
         "203.0.113.6", ServiceListModel::Recurring},
        {"ended, paid once", ServiceListModel::Ended, line(7, D::staticVPN, "", P::normal, true),
         "Static_VPN", "-", ServiceListModel::NoPeriod},
        {"stored line in use, ended", ServiceListModel::Current, line(8, D::staticVPN, "", P::normal, true),
         "Static_VPN", "-", ServiceListModel::NoPeriod},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceListModel model;
        Lines sections[3];
        sections[c.kind].push_back(c.line);
        model.setSections(sections[0], sections[1], sections[2]);
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(role(model, 0, ServiceListModel::KindRole).toInt(), c.kind);
        EXPECT_EQ(role(model, 0, ServiceListModel::NoRole).toLongLong(), c.line.no);
        EXPECT_EQ(role(model, 0, ServiceListModel::SubIDRole).toString(),
                  QString::fromStdString(c.line.subID));
        EXPECT_EQ(role(model, 0, ServiceListModel::TypeTextRole).toString(), c.type);
        EXPECT_EQ(role(model, 0, ServiceListModel::AddressTextRole).toString(), c.address);
        EXPECT_EQ(role(model, 0, ServiceListModel::PeriodRole).toInt(), c.period);
        EXPECT_EQ(role(model, 0, ServiceListModel::EndDateRole).toString(), "2027-01-01 00:00:00");
    }
}

// The detail card of a line shows what the list's card shows where the two agree, and follows the
// system's status and whether the current VPN is this line. Texts read as their identifiers.
TEST(DetailCells, EachCellFollowsTheLineTheStatusAndTheCurrentLine) {
    using D = api::VPNServiceType;
    using P = api::VPNServicePaymentType;
    using S = netext::VPNStatus;
    struct Case {
        const char* name;
        std::optional<api::ServiceModel> line;
        S status;
        bool current;
        bool live;
        QString type, address;
        bool addressLinks;
        ServiceListModel::Period period;
        S pill;
        QString pillText;
    };
    const Case cases[] = {
        {"not loaded", std::nullopt, S::connected, false, false, "-", "-", false, ServiceListModel::NoPeriod,
         S::disconnected, "VPN_Disconnect"},
        {"static normal", line(1), S::disconnected, false, true, "Static_VPN", "203.0.113.1", true,
         ServiceListModel::UntilEnd, S::disconnected, "VPN_Disconnect"},
        {"static billing", line(1, D::staticVPN, "203.0.113.1", P::billing), S::disconnected, false, true,
         "Static_VPN", "203.0.113.1", true, ServiceListModel::Recurring, S::disconnected, "VPN_Disconnect"},
        {"this line connected, no address", line(1, D::staticVPN, ""), S::connected, true, true, "Static_VPN",
         "-", true, ServiceListModel::UntilEnd, S::connected, "VPN_Connected"},
        {"unknown kinds", line(1, std::nullopt, "203.0.113.1", std::nullopt), S::disconnected, false, true,
         "-", "203.0.113.1", true, ServiceListModel::NoPeriod, S::disconnected, "VPN_Disconnect"},
        // A changing address stands only while some VPN is up, whichever line it carries.
        {"dynamic, VPN down", line(1, D::dynamicVPN), S::disconnected, false, true, "Dynamic_VPN", "-", false,
         ServiceListModel::UntilEnd, S::disconnected, "VPN_Disconnect"},
        {"dynamic, status unknown", line(1, D::dynamicVPN), S::invalid, false, true, "Dynamic_VPN", "-",
         false, ServiceListModel::UntilEnd, S::disconnected, "VPN_Disconnect"},
        {"dynamic, another line connected", line(1, D::dynamicVPN), S::connected, false, true, "Dynamic_VPN",
         "203.0.113.1", false, ServiceListModel::UntilEnd, S::disconnected, "VPN_Disconnect"},
        {"dynamic, this line connecting", line(1, D::dynamicVPN), S::connecting, true, true, "Dynamic_VPN",
         "203.0.113.1", false, ServiceListModel::UntilEnd, S::connecting, "VPN_Connecting"},
        {"this line reasserting", line(1), S::reasserting, true, true, "Static_VPN", "203.0.113.1", true,
         ServiceListModel::UntilEnd, S::reasserting, "VPN_Connecting"},
        {"this line, status unknown", line(1), S::invalid, true, true, "Static_VPN", "203.0.113.1", true,
         ServiceListModel::UntilEnd, S::invalid, "VPN_Disconnect"},
        // An ended line shows its ID and address, nothing else, and offers no page.
        {"ended static", line(1, D::staticVPN, "203.0.113.1", P::billing, true), S::disconnected, false,
         false, "-", "203.0.113.1", false, ServiceListModel::NoPeriod, S::disconnected, "VPN_Disconnect"},
        {"ended dynamic, VPN down", line(1, D::dynamicVPN, "203.0.113.1", P::normal, true), S::disconnected,
         false, false, "-", "-", false, ServiceListModel::NoPeriod, S::disconnected, "VPN_Disconnect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cells = app::DetailCells::of(c.line, c.status, c.current);
        EXPECT_EQ(cells.hasLine, c.line.has_value());
        EXPECT_EQ(cells.isEnded, c.line && !c.live);
        EXPECT_EQ(cells.isLive, c.live);
        EXPECT_EQ(cells.lineID, c.line ? "S1" : "");
        EXPECT_EQ(cells.typeText, c.type);
        EXPECT_EQ(cells.addressText, c.address);
        EXPECT_EQ(cells.addressLinks, c.addressLinks);
        EXPECT_EQ(cells.period, c.period);
        EXPECT_EQ(cells.endDate, c.line ? "2027-01-01 00:00:00" : "");
        EXPECT_EQ(cells.pill, c.pill);
        EXPECT_EQ(cells.pillText, c.pillText);
    }
}

// A page that adds lines inserts rows where their section ends and leaves the rows held alone; a
// refresh keeps the rows that stay and replaces the rest, never resetting the view.
TEST(ServiceListModel, APageInsertsRowsInItsSectionsAndARefreshKeepsTheRowsThatStay) {
    ServiceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy count(&model, &ServiceListModel::countChanged);
    const auto ended = [](std::int64_t no) { return line(no, api::VPNServiceType::staticVPN, "", {}, true); };

    model.setSections({line(1)}, {line(2), line(3)}, {ended(4)});
    EXPECT_EQ(count.size(), 1);
    const QPersistentModelIndex firstOpen = model.index(1, 0);
    const QPersistentModelIndex firstEnded = model.index(3, 0);

    inserted.clear();
    model.setSections({line(1)}, {line(2), line(3), line(5), line(6)}, {ended(4), ended(7)});
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted[0][1].toInt(), 3); // after the open lines held
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(inserted[1][1].toInt(), 6); // after the ended line held
    EXPECT_EQ(inserted[1][2].toInt(), 6);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(count.size(), 2);
    EXPECT_EQ(firstOpen.row(), 1);
    EXPECT_EQ(firstEnded.row(), 5);
    std::vector<std::string> order;
    for (int row = 0; row < model.rowCount(); ++row)
        order.push_back(role(model, row, ServiceListModel::SubIDRole).toString().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"S1", "S2", "S3", "S5", "S6", "S4", "S7"}));

    // The line in use lost its address: only its row changes.
    auto blanked = line(1);
    blanked.publicIP.clear();
    model.setSections({blanked}, model.section(ServiceListModel::Enabled),
                      model.section(ServiceListModel::Ended));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(role(model, 0, ServiceListModel::AddressTextRole).toString(), "-");

    // Another line in use: its row is replaced, and the one it left behind goes from the open lines.
    model.setSections({line(5)}, {line(2), line(3), line(6)}, model.section(ServiceListModel::Ended));
    EXPECT_EQ(role(model, 0, ServiceListModel::SubIDRole).toString(), "S5");
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(firstOpen.row(), 1);

    // The line in use went back among the open lines, before them: the open rows stay, one is added.
    const QPersistentModelIndex two = model.index(1, 0);
    inserted.clear();
    model.setSections({}, {line(5), line(2), line(3), line(6)}, model.section(ServiceListModel::Ended));
    EXPECT_EQ(two.row(), 1);
    EXPECT_EQ(role(model, 0, ServiceListModel::SubIDRole).toString(), "S5");
    EXPECT_EQ(model.kind(0), ServiceListModel::Enabled);
    model.setSections({line(5)}, {line(2), line(3), line(6)}, model.section(ServiceListModel::Ended));
    EXPECT_EQ(two.row(), 1);

    // A refresh down to the first page: the open lines that stay keep their rows, the rest go.
    model.setSections({line(5)}, {line(2), line(9)}, {});
    EXPECT_EQ(firstOpen.row(), 1);
    EXPECT_EQ(role(model, 2, ServiceListModel::SubIDRole).toString(), "S9");
    EXPECT_EQ(model.rowCount(), 3);
    model.setSections({}, {line(9)}, {});
    EXPECT_FALSE(firstOpen.isValid());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.kind(0), ServiceListModel::Enabled);
    EXPECT_TRUE(reset.isEmpty());
}

// A line is its number and its subID together: one that comes back under a number held by
// another line is another row, never that line's row updated (its delegate shows one line).
TEST(ServiceListModel, ALineUnderANumberHeldByAnotherLineGetsARowOfItsOwn) {
    ServiceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSections({}, {line(1), line(2)}, {});
    const QPersistentModelIndex first = model.index(0, 0);
    const QPersistentModelIndex second = model.index(1, 0);
    auto other = line(1);
    other.subID = "S9";
    model.setSections({}, {other, line(2)}, {});
    EXPECT_FALSE(first.isValid());
    EXPECT_EQ(second.row(), 1);
    EXPECT_EQ(role(model, 0, ServiceListModel::SubIDRole).toString(), "S9");
    EXPECT_EQ(model.rowCount(), 2);
}

TEST(NoticeListModel, APageAppendsRowsAndAFirstPageReplacesThemInPlace) {
    app::NoticeListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const auto notices = [](std::int64_t from, std::int64_t to) {
        std::vector<api::NoticeModel> out;
        for (auto no = from; no <= to; ++no)
            out.push_back({no, "notice " + std::to_string(no), "admin", 0, "2026-12-01 09:00:00"});
        return out;
    };
    model.replace(notices(1, 3));
    inserted.clear();
    model.append(notices(4, 5));
    model.append({});
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 3);
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(model.count(), 5);
    EXPECT_EQ(role(model, 4, app::NoticeListModel::TitleRole).toString(), "notice 5");
    EXPECT_EQ(role(model, 4, app::NoticeListModel::RegistDateRole).toString(), "2026-12-01 09:00:00");

    // A first page again: the rows that stay keep their delegates, a changed title is updated.
    const QPersistentModelIndex second = model.index(1, 0);
    auto refreshed = notices(1, 3);
    refreshed[1].title = "notice 2, corrected";
    model.replace(refreshed);
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(second.row(), 1);
    EXPECT_EQ(role(model, 1, app::NoticeListModel::TitleRole).toString(), "notice 2, corrected");

    // A row opens its notice, whose number stays whole past the 53 bits a double holds.
    const std::int64_t large = (std::int64_t{1} << 53) + 1;
    model.replace(notices(large, large));
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(role(model, 0, app::NoticeListModel::DestinationRole).value<app::Navigation>(),
              app::Navigation::noticeDetail(large));
    EXPECT_TRUE(reset.isEmpty());
}

} // namespace
} // namespace vorka::test
