/*
 * Fills the notice rows page by page and tracks the page state and view status. refreshPage() and
 * load() start over at the first page and rowShown() asks for the next; all three go through
 * requestList(), which allows one request at a time and stops after the last page. fetchPage()
 * then makes the request and updates the page state before the rows.
 */
#include "VORKA/viewmodels/NoticeListViewModel.h"

#include "api/operations/APIManager.h"

namespace vorka::app {

NoticeListViewModel::NoticeListViewModel(Dependencies dependencies, QObject* parent)
    : ViewModel(std::move(dependencies), parent) {}

void NoticeListViewModel::rowShown(int row) {
    if (row == rows_.count() - 1) requestList(false, pageSize);
}

void NoticeListViewModel::requestList(bool reset, std::int64_t size, Done done) {
    const auto finish = [done] {
        if (done) done();
    };
    if (status() != api::APIStatus::idle) return finish();
    // Comes after the status check, so a refused reset cannot disturb the page count of the
    // request still running.
    if (reset) pageState() = PageModel{};
    // `page` is the next page to fetch. With 3 pages in total page 3 is still asked for; its
    // success makes it 4, and the next call ends here.
    if (pageData().totalPage && pageData().page > *pageData().totalPage) return finish();
    fetchPage(reset, size, [this, reset, size, finish](std::exception_ptr error) {
        if (!error) return finish();
        const auto settle = [this, finish] {
            // A failed fetch leaves the status at requesting, which holds off other requests until
            // the failure has been handled. The error view appears only without rows, so a failed
            // further page keeps those on show.
            setStatus(api::APIStatus::idle);
            if (rows_.count() == 0) setViewStatus(Error);
            finish();
        };
        if (failureKind(error) == FailureKind::other) return settle();
        handleNetworkError(
            [this, reset, size](Done retried) {
                // Calls fetchPage() directly, because the status is still requesting and
                // requestList() would end without a retry.
                fetchPage(reset, size, [retried](std::exception_ptr) { retried(); });
            },
            settle);
    });
}

void NoticeListViewModel::fetchPage(bool reset, std::int64_t size, ErrorDone done) {
    setStatus(api::APIStatus::requesting);
    api::SearchModel search;
    search.page = pageData().page;
    search.size = size;
    search.sort = sortOrder;
    api::APIManager* api = &apiManager();
    // A page never lands earlier than 1 s after it was asked for; a failure comes at once.
    runAtLeast(
        minimumDisplay,
        [api, search](std::stop_token token) {
            return api->fetchNoticeList(search, api::APIVersion::v1, token);
        },
        [this, reset, done = std::move(done)](Outcome<api::PageBodyModel<api::NoticeModel>> reply) {
            if (!reply.ok()) return done(reply.error);
            // Advanced on success only, so a retry asks for the same page again.
            pageState().page += 1;
            pageState().totalPage = reply.value->pagination.totalPages;
            pageState().totalCount = reply.value->pagination.totalElements;
            // Idle before the rows arrive: a new last row already in view may ask for the next page.
            setStatus(api::APIStatus::idle);
            if (reset)
                rows_.replace(std::move(reply.value->data));
            else
                rows_.append(std::move(reply.value->data));
            setViewStatus(rows_.count() == 0 ? Empty : List);
            done(nullptr);
        });
}

void NoticeListViewModel::refreshPage(bool showIndicator, Done done) {
    setIsRefresh(true);
    if (showIndicator) setIsShowIndicator(true);
    auto lower = [this, done] {
        setIsShowIndicator(false);
        setIsRefresh(false);
        if (done) done();
    };
    if (!showIndicator) return requestList(true, pageSize, lower);
    // requestList() calls its callback even when its guard turns the request away, so the flags
    // come down in that case too, once the timer has ended.
    auto bothEnded = joinAll(2, lower);
    wait(minimumDisplay, bothEnded);
    requestList(true, pageSize, bothEnded);
}

void NoticeListViewModel::load(Done done) {
    setIsShowIndicator(true);
    // The request state is left as the request leaves it (idle), so the home screen's list can be
    // loaded again later.
    auto bothEnded = joinAll(2, [this, done] {
        setIsShowIndicator(false);
        if (done) done();
    });
    wait(minimumDisplay, bothEnded);
    // Takes the smaller home page and, unlike refreshPage(), leaves the refresh flag alone.
    requestList(true, homePageSize, bothEnded);
}

} // namespace vorka::app
