/*
 * Turns each sign-in message into its localisation key and back, and into the translated text that
 * a field shows.
 */
#include "VORKA/viewmodels/LoginMessage.h"

#include <QtGlobal>

namespace vorka::app {

const char* LoginMessage::rawValue() const {
    switch (case_) {
    case Case::emptyMessage:
        return "";
    case Case::networkError:
        return QT_TRID_NOOP("Network_Error_Description");
    case Case::loginFailed:
        return QT_TRID_NOOP("ID/Password_Do_Not_Match");
    }
    return "";
}

std::optional<LoginMessage> LoginMessage::fromRawValue(std::string_view raw) {
    // Each case is compared through its own rawValue(), so a new case must join this list to be
    // found.
    for (Case c : {Case::emptyMessage, Case::networkError, Case::loginFailed}) {
        if (raw == LoginMessage(c).rawValue()) return LoginMessage(c);
    }
    return std::nullopt;
}

QString LoginMessage::text() const {
    const char* raw = rawValue();
    return *raw ? qtTrId(raw) : QString();
}

} // namespace vorka::app
