#pragma once

#include "VORKA/usecases/VPNListUseCase.h"
#include "VORKA/viewmodels/ServiceListModel.h"
#include "VORKA/viewmodels/ViewModel.h"
#include "api/models/ServiceModel.h"

#include <memory>
#include <vector>

namespace vorka::app {

// The member's lines, a page at a time, sorted into the current line, the open lines and the
// ended lines. Reloads 2 s after "List_Reset" or "List_Refresh", the home screen's list as well.
class VPNListViewModel : public vorka::app::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScreenModels makes it for a screen")
    Q_PROPERTY(ViewStatus viewStatus READ viewStatus NOTIFY viewStatusChanged)
    Q_PROPERTY(vorka::app::ServiceListModel* rows READ rows CONSTANT)

public:
    enum ViewStatus { Empty, List, Error };
    Q_ENUM(ViewStatus)

    using ErrorDone = std::function<void(std::exception_ptr)>;

    static constexpr std::int64_t pageSize = 10;
    static constexpr std::int64_t homePageSize = 4;
    static constexpr auto minimumDisplay = std::chrono::seconds(1);
    static constexpr auto reloadDelay = std::chrono::seconds(2);

    // useCase: a VPNListUseCase over the dependencies' API entry when none.
    explicit VPNListViewModel(Dependencies dependencies, std::shared_ptr<VPNListUseCase> useCase = nullptr,
                              QObject* parent = nullptr);

    ViewStatus viewStatus() const { return viewStatus_; }
    ServiceListModel* rows() { return &rows_; }
    const std::vector<api::ServiceModel>& currentService() const {
        return rows_.section(ServiceListModel::Current);
    }
    const std::vector<api::ServiceModel>& enableService() const {
        return rows_.section(ServiceListModel::Enabled);
    }
    const std::vector<api::ServiceModel>& disableService() const {
        return rows_.section(ServiceListModel::Ended);
    }

    // From page 1 again with page size 10, with the refresh flag (and the indicator, at least 1 s).
    Q_INVOKABLE void refreshPage(bool showIndicator) { refreshPage(showIndicator, {}); }
    void refreshPage(bool showIndicator, Done done);
    // Page 1 (refresh) or the next page, unless a request runs or no page is left.
    Q_INVOKABLE void requestList(bool refresh, int size) { requestList(refresh, size, {}); }
    void requestList(bool refresh, std::int64_t size, Done done);
    // The home screen's first fill under the indicator.
    Q_INVOKABLE void load() { load({}); }
    void load(Done done);
    // A row came into view: the last row asks for the next page, unless it is the line in use (then
    // no page holds a further line).
    Q_INVOKABLE void rowShown(int row);

signals:
    void viewStatusChanged();

private:
    void fetchList(bool refresh, std::int64_t size, ErrorDone done);
    void splitServices(const std::vector<api::ServiceModel>& services, bool refresh);
    void scheduleReload();
    Done noEarlierThan(Clock::Duration minimum, Done done);
    bool allEmpty() const;
    void setViewStatus(ViewStatus value) { viewStatus_ = value; }

    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(VPNListViewModel, ViewStatus, viewStatus_, List,
                                         &VPNListViewModel::viewStatusChanged)
    ServiceListModel rows_;
    std::shared_ptr<VPNListUseCase> usecase_;
};

} // namespace vorka::app
