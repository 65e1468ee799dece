/*
 * Turns the current PopupType into strings, lists and maps that QML can bind to, and carries the
 * member's answer back. The getters work from popup_ on each read and cache nothing, so setPopup
 * only has to swap the popup and signal. Answers arrive through respond for buttons and chooseRow
 * for a sheet's rows; both call hide_ unchecked, so it must not be empty.
 */
#include "VORKA/app/PopupModel.h"

namespace vorka::app {

PopupModel::PopupModel(std::function<void()> hide, QObject* parent)
    : QObject(parent), hide_(std::move(hide)) {}

void PopupModel::setPopup(PopupType popup) {
    popup_ = std::move(popup);
    emit changed();
    emit selectedIndexChanged();
    emit replaced();
}

QString PopupModel::titleKey() const {
    const char* key = popup_.titleKey();
    return key ? QString::fromLatin1(key) : QString();
}

QStringList PopupModel::messageKeys() const {
    QStringList keys;
    for (const auto& m : popup_.messages())
        keys << (m.key ? QString::fromLatin1(m.key) : QString());
    return keys;
}

QVariantList PopupModel::messages() const {
    QVariantList out;
    for (const auto& m : popup_.messages())
        out << QVariantMap{{"key", m.key ? QString::fromLatin1(m.key) : QString()},
                           {"text", m.key ? qtTrId(m.key) : QString::fromStdString(m.text)},
                           {"framed", m.framed}};
    return out;
}

// The view gets each button's choice value beside its text, so it can pass it to respond: false
// for the left of two, true for the right or a single one.
QVariantList PopupModel::buttons() const {
    const PopupButtonStyle style = popup_.buttonStyle();
    auto button = [](const std::string& key, bool bold, bool choice) {
        return QVariantMap{{"key", QString::fromStdString(key)},
                           {"text", qtTrId(key.c_str())},
                           {"bold", bold},
                           {"choice", choice}};
    };
    switch (style.kind) {
    case PopupButtonStyle::Kind::one:
        // The connect popup's Cancel is the one regular-weight single button.
        return {button(style.text, popup_.kind() != PopupKind::Connect, true)};
    case PopupButtonStyle::Kind::two:
        return {button(style.left, false, false), button(style.right, true, true)};
    case PopupButtonStyle::Kind::none:
        break;
    }
    return {};
}

QStringList PopupModel::list() const {
    QStringList out;
    for (const auto& row : popup_.list())
        out << QString::fromStdString(row);
    return out;
}

// The optional is tested, not the number, so row 0 comes out as 0 and only a missing binding or no
// selection gives an invalid QVariant.
QVariant PopupModel::selectedIndex() const {
    const auto& binding = popup_.index();
    if (!binding.get) return {};
    const auto index = binding.get();
    return index ? QVariant(*index) : QVariant();
}

void PopupModel::respond(bool choice) {
    // Copies: the callback may raise the next popup, which replaces popup_.
    const PopupButtonStyle style = popup_.buttonStyle();
    hide_();
    // A single button's callback takes no argument, so choice is ignored here.
    if (style.kind == PopupButtonStyle::Kind::one && style.callback) style.callback();
    if (style.kind == PopupButtonStyle::Kind::two && style.choice) style.choice(choice);
}

void PopupModel::chooseRow(int row) {
    if (popup_.kind() != PopupKind::BottomSheet) return;
    // With three rows, 0 to 2 pass; -1 and 3 return with the popup still up.
    if (row < 0 || row >= static_cast<int>(popup_.list().size())) return;
    if (popup_.index().set) popup_.index().set(row);
    emit selectedIndexChanged();
    hide_();
}

} // namespace vorka::app
