/*
 * Holds the inputs of a label that pairs a text with a picture, as plain fields exposed to QML. No
 * tint is among them, and sizes and spacing are stored as given.
 */
#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// An image in its own colours beside, above or below a text.
class ImageLabelData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QUrl image MEMBER image NOTIFY changed)
    Q_PROPERTY(Design::IconLabelAlignmentValues::Value imageAlignment MEMBER imageAlignment NOTIFY changed)
    Q_PROPERTY(qreal size MEMBER size NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)

public:
    using QObject::QObject;

    QString text;
    QColor textColor = Qt::black;
    FontData font;
    QUrl image;
    IconLabelAlignmentValues::Value imageAlignment = IconLabelAlignmentValues::Left;
    qreal size = 0;
    qreal spacing = 0;

signals:
    // One signal serves all seven properties, so a new text also re-evaluates bindings that read
    // size or spacing.
    void changed();
};

} // namespace Design
