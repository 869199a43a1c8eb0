#include "NameComboBox.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyleOptionComboBox>
#include <QStylePainter>

TNameComboBox::TNameComboBox(QWidget* parent)
    : QComboBox(parent)
{
    view()->setTextElideMode(Qt::ElideRight);
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int TNameComboBox::TextRoom() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return qMax(0, field.width() - 2);
}

QString TNameComboBox::ShownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, TextRoom());
}

int TNameComboBox::PopupListWidth() const
{
    QAbstractItemView* list = view();
    // The widest name by its text; the delegate then says what its row needs with
    // the margins of the style around it.
    const QFontMetrics metrics = list->fontMetrics();
    int widest = -1;
    int widestAdvance = -1;
    for (int i = 0; i < count(); ++i) {
        const int advance = metrics.horizontalAdvance(itemText(i));
        if (advance > widestAdvance) {
            widestAdvance = advance;
            widest = i;
        }
    }
    int width = 0;
    if (widest >= 0) {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.font = list->font();
        // The row the style draws around the name: the name and what stands beside it
        // (a menu row's check column and margins, an item's padding). A menu row takes
        // the width it is given for its text, so it is given the name's own width, never
        // the list's present one, which would keep the list from shrinking.
        option.rect = QRect(0, 0, widestAdvance, metrics.height());
        width = qMax(widestAdvance, list->itemDelegate()->sizeHint(option, model()->index(widest, modelColumn())).width());
    }
    width += 2 * list->frameWidth();
    // A scroll bar beside the names, where the list shows one: not in a style whose
    // drop-down is a menu, which scrolls with arrows above and below the list.
    const Qt::ScrollBarPolicy bar = list->verticalScrollBarPolicy();
    if (bar == Qt::ScrollBarAlwaysOn || (bar == Qt::ScrollBarAsNeeded && count() > maxVisibleItems()))
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list->verticalScrollBar());
    const QScreen* place = screen() ? screen() : QGuiApplication::primaryScreen();
    if (place)
        width = qMin(width, place->availableGeometry().width());
    return width;
}

void TNameComboBox::showPopup()
{
    QComboBox::showPopup();
    // Sized here, after Qt placed the drop-down, and asked again at every opening:
    // the entries change with every album. A minimum width on the list would stay
    // with the drop-down's frame and keep an earlier, wider list's width.
    QWidget* popup = view()->window();
    if (popup == window())
        return;
    const QScreen* place = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = place ? place->availableGeometry() : QRect();
    // The frame around the list (its margins) comes on top of the list's own width;
    // the list's place in it is current only once the frame's layout has run.
    if (popup->layout())
        popup->layout()->activate();
    const int frame = qMax(0, popup->width() - view()->width());
    int width = qMax(this->width(), PopupListWidth() + frame);
    QRect geometry = popup->geometry();
    if (area.isValid()) {
        width = qMin(width, area.width());
        geometry.setWidth(width);
        if (geometry.right() > area.right())
            geometry.moveRight(area.right());
        if (geometry.left() < area.left())
            geometry.moveLeft(area.left());
    } else {
        geometry.setWidth(width);
    }
    popup->setGeometry(geometry);
}

void TNameComboBox::paintEvent(QPaintEvent*)
{
    // As QComboBox paints itself, with the selected name elided to its room.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
