#pragma once

#include "api/transport/Json.h"

#include <QJsonDocument>
#include <QVariant>

namespace vorka::app {

// A wire model as QML reads it: the map of its JSON form, under the server's keys.
template <class T> QVariantMap toVariantMap(const T& model) {
    const std::string json = api::encodeJson(model);
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).toVariant().toMap();
}

} // namespace vorka::app
