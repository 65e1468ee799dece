/*
 * Keeps two lists of screens, the path and the history, and signals each write to them. push
 * appends to both, pop takes the top off both, back shortens only the path and reset empties both.
 * Each change is made on a copy and stored whole before its signal fires. The path goes first, so
 * a pathChanged handler still reads the old history.
 */
#include "VORKA/app/NavigationManager.h"

namespace vorka::app {

namespace {

QVariantList toVariants(const QList<Navigation>& list) {
    QVariantList out;
    for (const auto& n : list)
        out << QVariant::fromValue(n);
    return out;
}

} // namespace

void NavigationManager::setPath(QList<Navigation> path) {
    path_ = std::move(path);
    emit pathChanged();
}

void NavigationManager::setHistory(QList<Navigation> history) {
    history_ = std::move(history);
    emit historyChanged();
}

std::optional<Navigation> NavigationManager::lastHistory() const {
    if (history_.isEmpty()) return std::nullopt;
    return history_.last();
}

void NavigationManager::push(const Navigation& destination) {
    auto path = path_;
    path.append(destination);
    setPath(std::move(path));
    auto history = history_;
    history.append(destination);
    setHistory(std::move(history));
}

void NavigationManager::pop() {
    if (path_.isEmpty()) return;
    auto path = path_;
    path.removeLast();
    setPath(std::move(path));
    if (history_.isEmpty()) return;
    auto history = history_;
    // After push A, push B and back, the path is [A] and the history [A, B]; pop then leaves []
    // and [A].
    history.removeLast();
    setHistory(std::move(history));
}

void NavigationManager::reset() {
    setPath({});
    setHistory({});
}

void NavigationManager::back() {
    if (path_.isEmpty()) return;
    auto path = path_;
    path.removeLast();
    setPath(std::move(path));
}

QVariantList NavigationManager::pathValues() const {
    return toVariants(path_);
}

QVariantList NavigationManager::historyValues() const {
    return toVariants(history_);
}

QVariant NavigationManager::lastHistoryValue() const {
    const auto last = lastHistory();
    return last ? QVariant::fromValue(*last) : QVariant();
}

} // namespace vorka::app
