#pragma once

#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/viewmodels/ServiceListModel.h"
#include "VORKA/viewmodels/ViewModel.h"
#include "api/models/ServiceModel.h"
#include "platform/netext/VpndProtocol.h"
#include "vpncontrol/ConnectVPN.h"
#include "vpncontrol/VPNType.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorka::app {

class ConnectionUseCase;
class FlowRunner;

// The protocol rows of the detail screen.
struct VPNRadioViewStatus {
    enum class Status { select, enable, disable };
    vpncontrol::VPNType type = vpncontrol::VPNType::openVPN;
    Status openVPN = Status::select;
    Status ikev2 = Status::enable;
    bool isEnable = true;

    bool operator==(const VPNRadioViewStatus&) const = default;
};

// What the cells of the detail card show, from the line (none before the first load), the
// system's status and whether the current VPN is this line.
struct DetailCells {
    bool hasLine = false;
    bool isEnded = false;
    bool isLive = false; // loaded and not ended
    QString lineID;
    QString typeText;
    QString addressText;
    // The IP cell offers the IP-change page: a live line whose address is fixed.
    bool addressLinks = false;
    // What the remaining-period and end-date cells show: the time until the end date and the date,
    // the recurring-payment text, or nothing for an ended line or an unknown payment kind.
    ServiceListModel::Period period = ServiceListModel::NoPeriod;
    QString endDate;
    // The status on the pill: the system's while the current VPN is this line, else disconnected.
    netext::VPNStatus pill = netext::VPNStatus::disconnected;
    QString pillText;

    static DetailCells of(const std::optional<api::ServiceModel>& line, netext::VPNStatus status,
                          bool isCurrent);
    bool operator==(const DetailCells&) const = default;
};

// The detail screen of one line: the line as the server last sent it, whether a VPN is current
// and whether it is this line, the status text, what the card's cells show, the protocol rows,
// the action button and the connected time. Lives on the GUI thread. Its buttons start the
// connection use case's flows (connect, switch, disconnect) on a FlowRunner; they finish also when
// the screen has gone, and what they change on the screen is dropped then.
class VPNDetailViewModel : public vorka::app::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScreenModels makes it for a line")
    Q_PROPERTY(QString subID READ subIDText CONSTANT)
    Q_PROPERTY(ViewStatus viewStatus READ viewStatus NOTIFY viewStatusChanged)
    Q_PROPERTY(Protocol radioType READ radioType WRITE setRadioType NOTIFY radioChanged)
    Q_PROPERTY(RowStatus openVPNRow READ openVPNRow NOTIFY radioChanged)
    Q_PROPERTY(RowStatus ikev2Row READ ikev2Row NOTIFY radioChanged)
    Q_PROPERTY(bool isRadioEnable READ isRadioEnable NOTIFY radioChanged)
    Q_PROPERTY(QString connectedSubID READ connectedSubIDText NOTIFY connectedSubIDChanged)
    Q_PROPERTY(bool isConnectedVPN READ isConnectedVPN NOTIFY isConnectedVPNChanged)
    Q_PROPERTY(bool isCurrentVPN READ isCurrentVPN NOTIFY isCurrentVPNChanged)
    Q_PROPERTY(
        bool isDisableButton READ isDisableButton WRITE setIsDisableButton NOTIFY isDisableButtonChanged)
    Q_PROPERTY(QString connectDate READ connectDate NOTIFY connectDateChanged)
    Q_PROPERTY(vorka::app::VPNStatusModel::Status vpnStatus READ vpnStatusEnum NOTIFY vpnStatusChanged)
    Q_PROPERTY(QString vpnConnect READ vpnConnect NOTIFY vpnConnectChanged)
    Q_PROPERTY(ButtonStatus buttonStatus READ buttonStatus NOTIFY buttonStatusChanged)
    // The card's cells (see DetailCells).
    Q_PROPERTY(bool hasLine READ hasLine NOTIFY cellsChanged)
    Q_PROPERTY(bool isEnded READ isEnded NOTIFY cellsChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY cellsChanged)
    Q_PROPERTY(QString lineID READ lineID NOTIFY cellsChanged)
    Q_PROPERTY(QString typeText READ typeText NOTIFY cellsChanged)
    Q_PROPERTY(QString addressText READ addressText NOTIFY cellsChanged)
    Q_PROPERTY(bool addressLinks READ addressLinks NOTIFY cellsChanged)
    Q_PROPERTY(vorka::app::ServiceListModel::Period period READ period NOTIFY cellsChanged)
    Q_PROPERTY(QString endDate READ endDate NOTIFY cellsChanged)
    Q_PROPERTY(vorka::app::VPNStatusModel::Status pillStatus READ pillStatus NOTIFY cellsChanged)
    Q_PROPERTY(QString pillText READ pillText NOTIFY cellsChanged)

public:
    enum ViewStatus { NoService, Content, Error };
    Q_ENUM(ViewStatus)
    enum ButtonStatus { ServiceApply, Connect, Disconnect, OnlyDisconnect, Empty };
    Q_ENUM(ButtonStatus)
    enum Protocol { IKEv2, OpenVPN };
    Q_ENUM(Protocol)
    enum RowStatus { Select, Enable, Disable };
    Q_ENUM(RowStatus)

    struct Options {
        // The connect state machine's own dependencies; empty fields take the view model's.
        vpncontrol::ConnectVPN::Dependencies connect;
        FlowRunner* flows = nullptr; // the process's runner when null
    };

    static constexpr auto minimumDisplay = std::chrono::seconds(1);
    static constexpr auto completeDelay = std::chrono::milliseconds(500);
    static constexpr auto tick = std::chrono::seconds(1);

    VPNDetailViewModel(std::string subID, Dependencies dependencies, Options options,
                       QObject* parent = nullptr);
    ~VPNDetailViewModel() override;

    const std::string& subID() const { return subID_; }
    ViewStatus viewStatus() const { return viewStatus_; }
    const VPNRadioViewStatus& radio() const { return radio_; }
    void setRadio(VPNRadioViewStatus value);
    const std::optional<std::string>& connectedSubID() const { return connectedSubID_; }
    bool isConnectedVPN() const { return isConnectedVPN_; }
    bool isCurrentVPN() const { return isCurrentVPN_; }
    bool isDisableButton() const { return isDisableButton_; }
    void setIsDisableButton(bool value);
    QString connectDate() const { return connectDate_; }
    // The line as the server last sent it.
    const std::optional<api::ServiceModel>& line() const { return line_; }
    const DetailCells& cells() const { return cells_; }
    // The system's status, as the status model has it.
    netext::VPNStatus vpnStatus() const;
    QString vpnConnect() const;
    ButtonStatus buttonStatus() const { return buttonStatus_; }
    vpncontrol::ConnectVPN& connectVPN() const;

    // The screen came into view: status text from the VPN manager, then load.
    Q_INVOKABLE void onAppear() { onAppear({}); }
    void onAppear(Done done);
    // The line under the indicator (at least 1 s).
    Q_INVOKABLE void load() { load({}); }
    void load(Done done);
    Q_INVOKABLE void stopTimer();
    void startTimer();
    // The payment page of the line's kind (static without one).
    Q_INVOKABLE void openPayment() { openPayment(std::nullopt); }
    // The apply button of an ended line: the fixed-IP payment page, whatever the line's type.
    Q_INVOKABLE void applyService() { openPayment(api::VPNServiceType::staticVPN); }
    void openPayment(std::optional<api::VPNServiceType> type);
    // The IP-change page of the service's web site.
    Q_INVOKABLE void openIPChange();
    // A protocol row clicked: that row chosen, the other offered unless the rows are locked.
    Q_INVOKABLE void selectProtocol(vorka::app::VPNDetailViewModel::Protocol type);

    // The connect button and its shortcut: disconnect this line, offer to switch, or connect.
    Q_INVOKABLE void toggleConnection() { toggleConnection({}); }
    void toggleConnection(Done done);
    // The disconnect buttons; the flow runs on by itself.
    Q_INVOKABLE void disconnect();

    // The notification handling, also called directly by tests.
    void handleCompleteVPN(bool connected, std::optional<std::string> publicIP, Done done = {});
    void setConnected(bool connected);
    void updateButtonStatus();
    void syncCurrentVPN();
    // The connection facts from the VPN manager's current VPN, with the rows and the button.
    void applyCurrentVPN();

    // The status text's key for a status.
    static const char* statusKey(netext::VPNStatus status);
    // "%02d:%02d:%02d" of the seconds; hours go past 24.
    static QString elapsedText(std::chrono::seconds elapsed);

signals:
    void viewStatusChanged();
    void radioChanged();
    void connectedSubIDChanged();
    void isConnectedVPNChanged();
    void isCurrentVPNChanged();
    void isDisableButtonChanged();
    void connectDateChanged();
    void cellsChanged();
    void vpnStatusChanged();
    void vpnConnectChanged();
    void buttonStatusChanged();

private:
    void bindNotifications();
    void handleStatusChange();
    void loadDetail(std::function<void(std::exception_ptr)> done);
    void requestDetail(std::function<void(std::exception_ptr)> done);
    void refresh(Done done);
    void showLine(api::ServiceModel line);
    void checkLineThen(Done checked, std::function<void(std::optional<api::ServiceModel>)> start);
    void prepareConnection(vpncontrol::VPNType type, Done done);
    void confirmSwitch();
    void clearConnectionInfo();
    void clearPublicIP();

    void setViewStatus(ViewStatus value);
    void setConnectedSubID(std::optional<std::string> value);
    void setIsConnectedVPN(bool value);
    void setIsCurrentVPN(bool value);
    void setConnectDate(const QString& value);
    void setLine(std::optional<api::ServiceModel> value);
    void updateCells();
    void setButtonStatus(ButtonStatus value);
    void setRadioRows(bool locked);

    QString subIDText() const { return QString::fromStdString(subID_); }
    Protocol radioType() const;
    void setRadioType(Protocol type);
    RowStatus openVPNRow() const;
    RowStatus ikev2Row() const;
    bool isRadioEnable() const { return radio_.isEnable; }
    QString connectedSubIDText() const;
    VPNStatusModel::Status vpnStatusEnum() const { return VPNStatusModel::toEnum(vpnStatus()); }
    bool hasLine() const { return cells_.hasLine; }
    bool isEnded() const { return cells_.isEnded; }
    bool isLive() const { return cells_.isLive; }
    QString lineID() const { return cells_.lineID; }
    QString typeText() const { return cells_.typeText; }
    QString addressText() const { return cells_.addressText; }
    bool addressLinks() const { return cells_.addressLinks; }
    ServiceListModel::Period period() const { return cells_.period; }
    QString endDate() const { return cells_.endDate; }
    VPNStatusModel::Status pillStatus() const { return VPNStatusModel::toEnum(cells_.pill); }
    QString pillText() const { return cells_.pillText; }

    std::string subID_;
    ViewStatus viewStatus_ = Content;
    VPNRadioViewStatus radio_;
    std::optional<std::string> connectedSubID_;
    bool isConnectedVPN_ = false;
    bool isCurrentVPN_ = false;
    bool isDisableButton_ = false;
    QString connectDate_;
    std::optional<api::ServiceModel> line_;
    DetailCells cells_;
    ButtonStatus buttonStatus_ = Disconnect;

    FlowRunner& runner_;
    // The flows behind the buttons, with copies of the line, its data and the protocol; the flows
    // keep it alive while they run.
    std::shared_ptr<ConnectionUseCase> connection_;

    // The connected time: the tunnel's start is asked for once, then the text moves on at each
    // whole second on the GUI thread. A start's answer that comes after a newer start or a stop is
    // dropped.
    void tickConnectedTime(std::chrono::system_clock::time_point since, std::chrono::seconds due);
    bool ticking_ = false;
    std::uint64_t tickerRun_ = 0;
    Scheduler::Id tick_ = 0;
};

} // namespace vorka::app
