#pragma once

#include "VORKA/viewmodels/NoticeListModel.h"
#include "VORKA/viewmodels/ViewModel.h"
#include "api/models/NoticeModel.h"

#include <cstdint>
#include <vector>

namespace vorka::app {

// The service's notices, newest first, a page at a time: the home screen's nine newest (load) and
// the notice list screen's pages of 15 (refreshPage, then requestList at the last row).
class NoticeListViewModel : public vorka::app::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScreenModels makes it for a screen")
    Q_PROPERTY(vorka::app::NoticeListModel* rows READ rows CONSTANT)
    Q_PROPERTY(ViewStatus viewStatus READ viewStatus NOTIFY viewStatusChanged)

public:
    enum ViewStatus { Empty, List, Error };
    Q_ENUM(ViewStatus)

    using ErrorDone = std::function<void(std::exception_ptr)>;

    static constexpr std::int64_t pageSize = 15;
    static constexpr std::int64_t homePageSize = 9;
    static constexpr const char* sortOrder = "regDate,desc";
    static constexpr auto minimumDisplay = std::chrono::seconds(1);

    explicit NoticeListViewModel(Dependencies dependencies, QObject* parent = nullptr);

    const std::vector<api::NoticeModel>& list() const { return rows_.notices(); }
    NoticeListModel* rows() { return &rows_; }
    ViewStatus viewStatus() const { return viewStatus_; }

    // The next page (or the first again with reset) unless a request runs or no page is left.
    // Failures are shown here and never passed on; `done` follows when all is settled.
    Q_INVOKABLE void requestList(bool reset, int size) { requestList(reset, size, {}); }
    void requestList(bool reset, std::int64_t size, Done done);
    // From the first page again, with the refresh flag (and the indicator, at least 1 s).
    Q_INVOKABLE void refreshPage(bool showIndicator) { refreshPage(showIndicator, {}); }
    void refreshPage(bool showIndicator, Done done);
    // The home screen's first fill under the indicator.
    Q_INVOKABLE void load() { load({}); }
    void load(Done done);
    // A row of the full list came into view: the last one asks for the next page.
    Q_INVOKABLE void rowShown(int row);
    // The page request itself, without the guard: at least 1 s when it succeeds.
    void fetchPage(bool reset, std::int64_t size, ErrorDone done);

signals:
    void viewStatusChanged();

private:
    void setViewStatus(ViewStatus value) { viewStatus_ = value; }

    NoticeListModel rows_;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(NoticeListViewModel, ViewStatus, viewStatus_, List,
                                         &NoticeListViewModel::viewStatusChanged)
};

} // namespace vorka::app
