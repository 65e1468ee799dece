#pragma once

#include "api/transport/Json.h"

#include <QJsonDocument>
#include <QVariant>

#include <vector>

namespace vorka::app {

// A wire model as QML reads it: the map of its JSON form, under the server's keys.
template <class T> QVariantMap toVariantMap(const T& model) {
    const std::string json = api::encodeJson(model);
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).toVariant().toMap();
}

template <class T> QVariantList toVariantList(const std::vector<T>& models) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(models.size()));
    for (const auto& model : models)
        list.push_back(toVariantMap(model));
    return list;
}

} // namespace vorka::app
