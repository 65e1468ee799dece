#include "VORKA/viewmodels/VPNListViewModel.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/viewmodels/ModelVariant.h"
#include "vpncontrol/VPNManager.h"

#include <algorithm>

namespace vorka::app {

VPNListViewModel::VPNListViewModel(QObject* parent) : VPNListViewModel(Dependencies{}, nullptr, parent) {}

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

void VPNListViewModel::setContentHeight(double value) {
    if (contentHeight_ == value) return;
    contentHeight_ = value;
    emit contentHeightChanged();
}

void VPNListViewModel::setViewStatus(ViewStatus value) {
    if (viewStatus_ == value) return;
    viewStatus_ = value;
    emit viewStatusChanged();
}

bool VPNListViewModel::allEmpty() const {
    return currentService_.empty() && enableService_.empty() && disableService_.empty();
}

QVariantList VPNListViewModel::currentServiceVariant() const {
    return toVariantList(currentService_);
}
QVariantList VPNListViewModel::enableServiceVariant() const {
    return toVariantList(enableService_);
}
QVariantList VPNListViewModel::disableServiceVariant() const {
    return toVariantList(disableService_);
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
    auto bothEnded = joinAll(2, lower);
    wait(minimumDisplay, bothEnded);
    requestList(true, pageSize, bothEnded);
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
    setStatus(api::APIStatus::requseting);
    const std::int64_t page = refresh ? 1 : pageData().page;
    std::shared_ptr<VPNListUseCase> usecase = usecase_;
    Clock* clock = &this->clock();
    tasks().run(
        [usecase, clock, page, size](std::stop_token token) {
            const auto start = clock->now();
            auto reply = usecase->fetchServices(page, size, token);
            sleepRest(*clock, token, start, minimumDisplay);
            return reply;
        },
        [this, refresh, page, done = std::move(done)](Outcome<ServicePage> reply) {
            if (!reply.ok()) return done(reply.error);
            pageState() = PageModel{reply.value->pagination.totalElements, reply.value->pagination.totalPages,
                                    refresh ? 2 : page + 1};
            splitServices(reply.value->services, refresh);
            setStatus(api::APIStatus::idle);
            setViewStatus(allEmpty() ? Empty : List);
            done(nullptr);
        });
}

void VPNListViewModel::splitServices(const std::vector<api::ServiceModel>& services, bool refresh) {
    const auto current = vpnManager().current();
    const std::optional<std::string> currentSubID = current ? current->subID : std::nullopt;
    const bool disconnected = vpnStatusModel().status() == netext::VPNStatus::disconnected;

    currentService_.clear();
    std::vector<api::ServiceModel> ended, open;
    for (const auto& service : services)
        (service.isEndService ? ended : open).push_back(service);
    if (refresh) {
        disableService_ = std::move(ended);
        enableService_ = std::move(open);
    } else {
        disableService_.insert(disableService_.end(), ended.begin(), ended.end());
        enableService_.insert(enableService_.end(), open.begin(), open.end());
    }

    auto found = enableService_.end();
    if (currentSubID) {
        found = std::find_if(enableService_.begin(), enableService_.end(),
                             [&](const api::ServiceModel& s) { return s.subID == *currentSubID; });
    }
    if (found != enableService_.end()) {
        api::ServiceModel line = *found;
        if (disconnected) line.publicIP.clear();
        currentService_.push_back(std::move(line));
        enableService_.erase(found);
    } else if (auto stored = dataManager().fetchService()) {
        if (disconnected) stored->publicIP.clear();
        currentService_.push_back(std::move(*stored));
    }
    emit currentServiceChanged();
    emit enableServiceChanged();
    emit disableServiceChanged();
}

void VPNListViewModel::load(Done done) {
    setIsShowIndicator(true);
    // The request state is left as the request leaves it (idle), so the list can be reloaded.
    auto bothEnded = joinAll(2, [this, done] {
        setIsShowIndicator(false);
        if (done) done();
    });
    wait(minimumDisplay, bothEnded);
    // Every load starts from the first page: a second load replaces the lines, never adds page 2.
    requestList(true, homePageSize, bothEnded);
}

} // namespace vorka::app
