#pragma once

#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/usecases/ConnectionUseCase.h"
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

    // `address`: the connection's address for this line, which stands for the line's own (none: the
    // line's own).
    static DetailCells of(const std::optional<api::ServiceModel>& line, netext::VPNStatus status,
                          bool isCurrent, const std::optional<std::string>& address = std::nullopt);
    bool operator==(const DetailCells&) const = default;
};

// The detail screen of one line: the line as the server last sent it, the member's protocol pick,
// what the card's cells show and the connected time. Whether a VPN runs, which line and since
// when are the connection state's; the flags, the button and the rows' lock are read from (this
// line, that state). Lives on the GUI thread. Its buttons hand a press to the connection state, with
// the steps of the connection use case over this screen's line, run on a FlowRunner; they finish also
// when the screen has gone, and what they change on the screen is dropped then.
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
    Q_PROPERTY(
        bool isDisableButton READ isDisableButton WRITE setIsDisableButton NOTIFY isDisableButtonChanged)
    Q_PROPERTY(QString connectDate READ connectDate NOTIFY connectDateChanged)
    // The button the line offers, from the same reading of the connection state that its press
    // takes.
    Q_PROPERTY(ButtonStatus buttonStatus READ buttonStatus NOTIFY connectionChanged)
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
    // The rows: the running protocol while this line runs, else the member's pick; locked while
    // this line runs and while a connect of it is on its way.
    VPNRadioViewStatus radio() const;
    // The member's pick of a protocol (the type only); ignored while the rows are locked.
    void setRadio(VPNRadioViewStatus value);
    // This line runs (whether some VPN runs, and which line, are the connection state's).
    bool isCurrentVPN() const;
    // Off as the flows set it, and while a press of this line waits for a cancelled connect to end.
    bool isDisableButton() const { return isDisableButton_ || waiting_; }
    void setIsDisableButton(bool value);
    QString connectDate() const { return connectDate_; }
    // The line as the server last sent it.
    const std::optional<api::ServiceModel>& line() const { return line_; }
    const DetailCells& cells() const { return cells_; }
    // The button shown: the running line's while this line runs, else the idle one.
    ButtonStatus buttonStatus() const { return buttonStatus(isCurrentVPN()); }
    ButtonStatus buttonStatus(bool running) const;
    vpncontrol::ConnectVPN& connectVPN() const;

    // The screen came into view: status text from the VPN manager, then load.
    Q_INVOKABLE void onAppear() { onAppear({}); }
    void onAppear(Done done);
    // The line under the indicator (at least 1 s).
    Q_INVOKABLE void load() { load({}); }
    void load(Done done);
    // The connected time pauses while the screen is out of view, and goes on with the next load.
    Q_INVOKABLE void stopTimer();
    // The payment page of the line's kind (static without one).
    Q_INVOKABLE void openPayment() { openPayment(std::nullopt); }
    // The apply button of an ended line: the fixed-IP payment page, whatever the line's type.
    Q_INVOKABLE void applyService() { openPayment(api::VPNServiceType::staticVPN); }
    void openPayment(std::optional<api::VPNServiceType> type);
    // The IP-change page of the service's web site.
    Q_INVOKABLE void openIPChange();
    // A protocol row clicked: that row chosen, the other offered unless the rows are locked.
    Q_INVOKABLE void selectProtocol(vorka::app::VPNDetailViewModel::Protocol type);

    // The connect button and its shortcut: the connection state disconnects this line, offers to
    // switch, or connects.
    Q_INVOKABLE void toggleConnection() { toggleConnection({}); }
    void toggleConnection(Done done);
    // The disconnect-only button: ends whatever runs; the flow runs on by itself.
    Q_INVOKABLE void disconnect();
    // The disconnect button: ends this line if it runs, the connected time paused.
    Q_INVOKABLE void disconnectLine();

    // An attempt's completion: the wait, then the line's data again.
    void handleCompleteVPN(bool connected, Done done = {});

    // The status text's key for a status.
    static const char* statusKey(netext::VPNStatus status);
    // "%02d:%02d:%02d" of the seconds; hours go past 24.
    static QString elapsedText(std::chrono::seconds elapsed);

signals:
    void viewStatusChanged();
    void radioChanged();
    // The connection state or the line moved: the buttons.
    void connectionChanged();
    void isDisableButtonChanged();
    void connectDateChanged();
    void cellsChanged();

private:
    void bindNotifications();
    void followState();
    void loadDetail(std::function<void(std::exception_ptr)> done);
    void requestDetail(std::function<void(std::exception_ptr)> done);
    void refresh(Done done);
    void showLine(api::ServiceModel line);
    std::shared_ptr<ConnectionState::Steps> steps() const;

    void setViewStatus(ViewStatus value);
    void setConnectDate(const QString& value);
    void setLine(std::optional<api::ServiceModel> value);
    void updateCells();
    bool isRadioLocked() const;
    vpncontrol::VPNType shownType() const;

    QString subIDText() const { return QString::fromStdString(subID_); }
    Protocol radioType() const;
    void setRadioType(Protocol type);
    RowStatus openVPNRow() const;
    RowStatus ikev2Row() const;
    bool isRadioEnable() const { return !isRadioLocked(); }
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
    // The service never says which protocol a line takes: the screen opens on the one it last
    // connected with, which a completed connect keeps.
    vpncontrol::VPNType initialProtocol() const;
    void rememberProtocol();

    std::string subID_;
    ViewStatus viewStatus_ = Content;
    vpncontrol::VPNType picked_ = vpncontrol::VPNType::openVPN;
    bool isDisableButton_ = false;
    bool waiting_ = false; // the state's waiting press is this line's
    QString connectDate_;
    std::optional<api::ServiceModel> line_;
    DetailCells cells_;
    // The last load failed outside the API: only a disconnect, if anything, is offered.
    bool loadFailedOutsideAPI_ = false;
    // A repetition after a network failure has run: without a line only a disconnect is offered.
    bool repeated_ = false;

    FlowRunner& runner_;
    // The steps behind the buttons and what they show; the flows keep them alive while they run.
    std::shared_ptr<ConnectionUseCase> connection_;
    std::shared_ptr<ConnectionUseCase::Output> output_;

    // The connected time, from the state's start of this line's connection, moving on at each
    // whole second on the GUI thread; paused while the screen is out of view.
    void followTicker();
    void tickConnectedTime(std::chrono::system_clock::time_point since, std::chrono::seconds due);
    bool paused_ = false;
    std::optional<std::chrono::system_clock::time_point> tickSince_;
    Scheduler::Id tick_ = 0;
};

} // namespace vorka::app
