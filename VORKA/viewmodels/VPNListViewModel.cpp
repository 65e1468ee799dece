#include "VORKA/viewmodels/VPNListViewModel.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/usecases/RememberedLineUseCase.h"
#include "vpncontrol/VPNManager.h"

#include <algorithm>

namespace vorka::app {

VPNListViewModel::VPNListViewModel(Dependencies dependencies, std::shared_ptr<VPNListUseCase> useCase,
                                   QObject* parent)
    : ViewModel(std::move(dependencies), parent),
      usecase_(useCase ? std::move(useCase) : std::make_shared<VPNListUseCase>(&apiManager())) {
    // Each post starts its own reload; the connections end with this view model.
    connect(&bridge(), &NotificationBridge::listReset, this, &VPNListViewModel::scheduleReload);
    connect(&bridge(), &NotificationBridge::listRefresh, this, &VPNListViewModel::scheduleReload);
}

void VPNListViewModel::scheduleReload() {
    wait(reloadDelay, [this] { refreshPage(true); });
}

bool VPNListViewModel::allEmpty() const {
    return rows_.count() == 0;
}

void VPNListViewModel::rowShown(int row) {
    if (row != rows_.count() - 1 || rows_.kind(row) == ServiceListModel::Current) return;
    requestList(false, pageSize);
}

void VPNListViewModel::refreshPage(bool showIndicator, Done done) {
    setIsRefresh(true);
    auto lower = [this, done] {
        setIsShowIndicator(false);
        setIsRefresh(false);
        if (done) done();
    };
    if (!showIndicator) return requestList(true, pageSize, lower);
    setIsShowIndicator(true);
    requestList(true, pageSize, noEarlierThan(minimumDisplay, lower));
}

// A reply is held for the least time already (fetchList); this holds what ends sooner, a failure or a
// request that was not made, for the rest of it.
ViewModel::Done VPNListViewModel::noEarlierThan(Clock::Duration minimum, Done done) {
    const auto start = clock().now();
    return [this, start, minimum, done = std::move(done)] {
        const auto rest = start + minimum - clock().now();
        if (rest <= Clock::Duration::zero()) return done();
        wait(rest, done);
    };
}

void VPNListViewModel::requestList(bool refresh, std::int64_t size, Done done) {
    const auto finish = [done] {
        if (done) done();
    };
    if (status() != api::APIStatus::idle) return finish();
    if (!refresh && pageData().totalPage && *pageData().totalPage < pageData().page) return finish();
    fetchList(refresh, size, [this, refresh, size, finish](std::exception_ptr error) {
        if (!error) return finish();
        switch (failureKind(error)) {
        case FailureKind::unauthorized:
            setStatus(api::APIStatus::idle);
            manager().logout();
            return finish();
        case FailureKind::network:
            handleNetworkError(
                [this, refresh, size](Done retried) {
                    fetchList(refresh, size, [this, retried](std::exception_ptr again) {
                        if (again && allEmpty()) setViewStatus(Error);
                        retried();
                    });
                },
                [this, finish] {
                    setStatus(api::APIStatus::idle);
                    if (allEmpty()) setViewStatus(Error);
                    finish();
                });
            return;
        case FailureKind::other:
            setStatus(api::APIStatus::idle);
            if (allEmpty()) setViewStatus(Error);
            return finish();
        }
    });
}

void VPNListViewModel::fetchList(bool refresh, std::int64_t size, ErrorDone done) {
    setStatus(api::APIStatus::requesting);
    const std::int64_t page = refresh ? 1 : pageData().page;
    std::shared_ptr<VPNListUseCase> usecase = usecase_;
    runAtLeast(
        minimumDisplay,
        [usecase, page, size](std::stop_token token) { return usecase->fetchServices(page, size, token); },
        [this, refresh, page, done = std::move(done)](Outcome<ServicePage> reply) {
            if (!reply.ok()) return done(reply.error);
            pageState() = PageModel{reply.value->pagination.totalElements, reply.value->pagination.totalPages,
                                    refresh ? 2 : page + 1};
            // Idle before the rows arrive: a new last row already in view may ask for the next page.
            setStatus(api::APIStatus::idle);
            splitServices(reply.value->services, refresh);
            setViewStatus(allEmpty() ? Empty : List);
            done(nullptr);
        });
}

void VPNListViewModel::splitServices(const std::vector<api::ServiceModel>& services, bool refresh) {
    // The manager's line leads the list also when its tunnel is down, then without an address.
    const auto& current = connectionState().current();
    const std::optional<std::string> currentSubID = current ? current->subID : std::nullopt;
    const bool disconnected = connectionState().status() == netext::VPNStatus::disconnected;

    std::vector<api::ServiceModel> ended, open;
    if (!refresh) {
        ended = disableService();
        open = enableService();
    }
    for (const auto& service : services)
        (service.isEndService ? ended : open).push_back(service);

    std::vector<api::ServiceModel> inUse;
    auto found = open.end();
    if (currentSubID) {
        found = std::find_if(open.begin(), open.end(),
                             [&](const api::ServiceModel& s) { return s.subID == *currentSubID; });
    }
    if (found != open.end()) {
        inUse.push_back(std::move(*found));
        open.erase(found);
    } else if (auto stored = RememberedLineUseCase(dataManager()).recall()) {
        inUse.push_back(std::move(*stored));
    }
    if (!inUse.empty() && disconnected) inUse[0].publicIP.clear();
    rows_.setSections(std::move(inUse), std::move(open), std::move(ended));
}

void VPNListViewModel::load(Done done) {
    setIsShowIndicator(true);
    // The request state is left as the request leaves it (idle), so the list can be reloaded.
    // Every load starts from the first page: a second load replaces the lines, never adds page 2.
    requestList(true, homePageSize, noEarlierThan(minimumDisplay, [this, done] {
                    setIsShowIndicator(false);
                    if (done) done();
                }));
}

} // namespace vorka::app
