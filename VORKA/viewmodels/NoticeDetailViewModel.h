#pragma once

#include "VORKA/viewmodels/ViewModel.h"
#include "api/models/NoticeDetailModel.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vorka::app {

// One notice for the notice detail screen, loaded by its number.
class NoticeDetailViewModel : public ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScreenModels makes it for a notice")
    Q_PROPERTY(qint64 no READ no CONSTANT)
    // The notice's title and HTML body; empty until it has loaded.
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY dataChanged)
    Q_PROPERTY(QString title READ title NOTIFY dataChanged)
    Q_PROPERTY(QString content READ content NOTIFY dataChanged)

public:
    using ErrorDone = std::function<void(std::exception_ptr)>;

    NoticeDetailViewModel(std::int64_t no, Dependencies dependencies, QObject* parent = nullptr);

    std::int64_t no() const { return no_; }
    const std::optional<api::NoticeDetailModel>& data() const { return data_; }
    bool isLoaded() const { return data_.has_value(); }
    QString title() const { return data_ ? QString::fromStdString(data_->title) : QString(); }
    QString content() const { return data_ ? QString::fromStdString(data_->content) : QString(); }

    // Loads the notice; with the indicator, the flags stay up at least 1 s. Failures are shown,
    // never passed on; `done` follows when the flags are down.
    Q_INVOKABLE void refreshPage(bool showIndicator) { refreshPage(showIndicator, {}); }
    void refreshPage(bool showIndicator, Done done);
    // One request for the notice unless one is running (then it ends at once without error).
    void requestDetail(std::int64_t no, ErrorDone done);

    static constexpr auto minimumDisplay = std::chrono::seconds(1);

signals:
    void dataChanged();

private:
    void lowerFlags(const Done& done);

    const std::int64_t no_;
    std::optional<api::NoticeDetailModel> data_;
};

} // namespace vorka::app
