/*
 * Describes an open drop-down list and picks the row look for each state. The four looks sit in
 * slots that are written through one helper and read through getters, two of which fall back to
 * another slot. All properties share one signal, so replacing the enabled look also refreshes
 * bindings that read hover.
 */
#pragma once

#include "Design/Controls/BoxDropdownItemData.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// How the open list of a drop-down looks, with the four row looks. A hover look left out is the enabled
// one; a selected-and-hovered look left out is the selected one.
class BoxDropdownListData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth NOTIFY changed)
    Q_PROPERTY(QColor outlineColor MEMBER outlineColor NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)
    Q_PROPERTY(Design::BoxDropdownItemData* enable READ enable WRITE setEnable NOTIFY changed)
    Q_PROPERTY(Design::BoxDropdownItemData* select READ select WRITE setSelect NOTIFY changed)
    Q_PROPERTY(Design::BoxDropdownItemData* hover READ hover WRITE setHover NOTIFY changed)
    Q_PROPERTY(Design::BoxDropdownItemData* selectHover READ selectHover WRITE setSelectHover NOTIFY changed)

public:
    using QObject::QObject;

    BoxDropdownItemData* enable() const { return enable_; }
    void setEnable(BoxDropdownItemData* look) { assign(enable_, look); }
    BoxDropdownItemData* select() const { return select_; }
    void setSelect(BoxDropdownItemData* look) { assign(select_, look); }
    // The fallback is worked out at each read, not stored, so it follows later changes of the
    // enabled look. The result is still null when neither slot is set.
    BoxDropdownItemData* hover() const { return hover_ ? hover_.data() : enable(); }
    void setHover(BoxDropdownItemData* look) { assign(hover_, look); }
    // Falls back to the selected look, not the hover one, so a selected row keeps its selected
    // look under the pointer.
    BoxDropdownItemData* selectHover() const { return selectHover_ ? selectHover_.data() : select(); }
    void setSelectHover(BoxDropdownItemData* look) { assign(selectHover_, look); }

    qreal outlineWidth = 0;
    QColor outlineColor = Qt::transparent;
    QColor backgroundColor = Qt::transparent;
    qreal horizontalPadding = 0;
    qreal verticalPadding = 0;
    qreal spacing = 0;
    qreal cornerRadius = 0;

signals:
    void changed();

private:
    void assign(QPointer<BoxDropdownItemData>& slot, BoxDropdownItemData* look) {
        // Compares with the slot itself, not with what the getter returns. With enable A and no
        // hover look, setHover(A) is stored and signalled although hover() already gave A; a later
        // setEnable(B) then leaves hover() at A. Passing null brings the fallback back.
        if (slot == look) return;
        slot = look;
        emit changed();
    }

    // The looks are not owned. A QPointer turns null when its object is destroyed, which brings
    // the fallbacks into play, but no changed is emitted for it.
    QPointer<BoxDropdownItemData> enable_;
    QPointer<BoxDropdownItemData> select_;
    QPointer<BoxDropdownItemData> hover_;
    QPointer<BoxDropdownItemData> selectHover_;
};

} // namespace Design
