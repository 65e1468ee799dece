/*
 * Loads one notice and keeps it for QML, with the request status letting one request run at a
 * time. refreshPage() raises the flags and calls requestDetail(); with the indicator it also
 * starts a timer, and the flags wait for both.
 */
#include "VORKA/viewmodels/NoticeDetailViewModel.h"

#include "api/operations/APIManager.h"

namespace vorka::app {

NoticeDetailViewModel::NoticeDetailViewModel(std::int64_t no, Dependencies dependencies, QObject* parent)
    : ViewModel(std::move(dependencies), parent), no_(no) {}

void NoticeDetailViewModel::requestDetail(std::int64_t no, ErrorDone done) {
    if (status() != api::APIStatus::idle) {
        if (done) done(nullptr);
        return;
    }
    setStatus(api::APIStatus::requesting);
    api::APIManager* api = &apiManager();
    tasks().run(
        [api, no](std::stop_token token) { return api->fetchNoticeDetail(no, api::APIVersion::v1, token); },
        [this, done = std::move(done)](Outcome<api::NoticeDetailModel> reply) {
            // A failed reply leaves data_ alone, so a notice already loaded stays on screen.
            if (reply.ok()) {
                data_ = std::move(*reply.value);
                emit dataChanged();
            }
            // Must come before `done`, which may lead to a retry that the guard above would
            // otherwise end at once.
            setStatus(api::APIStatus::idle);
            if (done) done(reply.error);
        });
}

void NoticeDetailViewModel::lowerFlags(const Done& done) {
    setIsShowIndicator(false);
    setIsRefresh(false);
    if (done) done();
}

void NoticeDetailViewModel::refreshPage(bool showIndicator, Done done) {
    setIsRefresh(true);
    if (!showIndicator) {
        requestDetail(no_, [this, done](std::exception_ptr) { lowerFlags(done); });
        return;
    }
    setIsShowIndicator(true);
    // Shared between the request's callback, which fills it, and the joined one, which reads it
    // after both have ended.
    auto error = std::make_shared<std::exception_ptr>();
    // The flags come down, and a failure is handled, no earlier than 1 s after the start.
    auto bothEnded = joinAll(2, [this, error, done] {
        // Unauthorized failures go on to handleNetworkError() just as network ones do.
        if (!*error || failureKind(*error) == FailureKind::other) {
            lowerFlags(done);
            return;
        }
        const std::int64_t no = no_;
        handleNetworkError(
            [this, no](Done retried) { requestDetail(no, [retried](std::exception_ptr) { retried(); }); },
            [this, done] { lowerFlags(done); });
    });
    wait(minimumDisplay, bothEnded);
    requestDetail(no_, [error, bothEnded](std::exception_ptr e) {
        *error = e;
        bothEnded();
    });
}

} // namespace vorka::app
