#include "LayoutCheck.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtCore/QtMath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace {

// Ordinary text reads clearly from this contrast on (WCAG's level AA); a text that is merely
// legible, such as dark text on a mid blue at about 3.3:1, is a finding.
constexpr double kReadableRatio = 4.5;

// A label shows text (not only a picture or nothing).
bool labelWithText(const QWidget *widget)
{
    const auto *label = qobject_cast<const QLabel *>(widget);
    return label && !label->text().trimmed().isEmpty();
}

// Something a user reads or works: it must be whole and uncovered.
bool isControl(const QWidget *widget)
{
    if (qobject_cast<const QLabel *>(widget))
        return labelWithText(widget);
    if (qobject_cast<const QScrollArea *>(widget))
        return false;  // a container: its content is checked
    if (qobject_cast<const QScrollBar *>(widget))
        return widget->parentWidget() && !qobject_cast<QAbstractScrollArea *>(widget->parentWidget()->parentWidget());
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QAbstractScrollArea *>(widget) || qobject_cast<const QAbstractSlider *>(widget)
        || qobject_cast<const QProgressBar *>(widget) || qobject_cast<const QTabBar *>(widget)
        || qobject_cast<const QCalendarWidget *>(widget);
}

// The visible widgets below parent that the check looks at: controls and the containers that hold
// them. A control's own parts (an item view's header, a combo box's edit) belong to the control.
void collect(QWidget *parent, QList<QWidget *> *out)
{
    const QObjectList children = parent->children();
    for (QObject *object : children) {
        QWidget *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisible())
            continue;
        out->append(child);
        if (qobject_cast<QAbstractButton *>(child)) {
            // A button may carry its text as labels of its own: the user reads them as any other.
            for (QLabel *label : child->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
                if (label->isVisible())
                    out->append(label);
            }
            continue;
        }
        if (auto *area = qobject_cast<QScrollArea *>(child)) {
            if (area->widget() && area->widget()->isVisible()) {
                out->append(area->widget());
                collect(area->widget(), out);
            }
            continue;
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(child)) {
            // Widgets a table holds in its cells are read and worked as any other.
            collect(view->viewport(), out);
            continue;
        }
        if (!isControl(child))
            collect(child, out);
    }
}

QRect windowRect(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The part of the window where the widget can be seen: inside every ancestor, a scroll area's
// viewport included (a control cut at the viewport's edge is cut for the user too).
QRect visibleArea(const QWidget *widget)
{
    QRect area = widget->window()->rect();
    for (const QWidget *p = widget->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        area &= windowRect(p);
    return area;
}

QString textOf(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QString();
}

// The text as drawn (mnemonic ampersands removed, rich text as plain).
QString shownText(const QString &text)
{
    if (Qt::mightBeRichText(text)) {
        QTextDocument doc;
        doc.setHtml(text);
        return doc.toPlainText();
    }
    QString plain = text;
    plain.replace(QLatin1String("&&"), QLatin1String("\x01"));
    plain.remove(QLatin1Char('&'));
    plain.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return plain;
}

QString quoted(const QString &text)
{
    QString one = shownText(text).simplified();
    if (one.size() > 40)
        one = one.left(39) + QChar(0x2026);
    return QLatin1Char('"') + one + QLatin1Char('"');
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The height of a cell's lines as the item views lay them out (they cut the last line that does
// not fit whole, to the pixel's fraction).
qreal linesHeight(const QFont &font, const QString &text)
{
    qreal height = 0;
    for (const QString &part : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(part, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(1e6);
            height += line.height();
        }
        layout.endLayout();
    }
    return height;
}

struct ButtonText {
    QSize need;   // text and icon
    QRect room;   // where the style lets them go
    QRect text;   // where the text is drawn
};

// The room a button's style gives its text and icon, and the room they need.
ButtonText measureButton(const QAbstractButton *button)
{
    const QFontMetrics fm(button->font());
    const QSize textSize = fm.size(Qt::TextShowMnemonic, shownText(button->text()));
    int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QRect room;
    bool left = false;
    if (qobject_cast<const QCheckBox *>(button)) {
        room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
        left = true;
    } else if (qobject_cast<const QRadioButton *>(button)) {
        room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
        left = true;
    } else if (auto *push = qobject_cast<const QPushButton *>(button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->menu())
            option.features |= QStyleOptionButton::HasMenu;
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    } else if (auto *tool = qobject_cast<const QToolButton *>(button)) {
        if (tool->toolButtonStyle() != Qt::ToolButtonTextBesideIcon)
            iconWidth = 0;
        room = button->rect().adjusted(2, 2, -2, -2);
    } else {
        room = button->rect();
    }
    ButtonText box;
    box.need = QSize(textSize.width() + iconWidth, textSize.height());
    box.room = room;
    // A style sheet may align the text left or right: the text's line takes the room's width.
    const QSize line(room.width(), qMin(box.need.height(), room.height()));
    box.text = QStyle::alignedRect(button->layoutDirection(), left ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter,
                                   line, room);
    return box;
}

bool richLabel(const QLabel *label)
{
    return label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The room a label's text needs, its margins included.
QSize labelNeed(const QLabel *label)
{
    if (label->wordWrap())
        return QSize(label->width(), label->heightForWidth(label->width()));
    if (richLabel(label))
        return label->sizeHint();
    const QMargins margins = label->contentsMargins();
    const int frame = 2 * label->margin() + qMax(label->indent(), 0);
    const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
    return QSize(text.width() + margins.left() + margins.right() + frame, text.height() + margins.top() + margins.bottom() + frame);
}

// Where a label's text is drawn, in its own coordinates.
QRect labelTextBox(const QLabel *label)
{
    const QRect room = label->contentsRect();
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    if (!richLabel(label)) {
        const int flags = int(align) | Qt::TextShowMnemonic | (label->wordWrap() ? Qt::TextWordWrap : 0);
        return label->fontMetrics().boundingRect(room, flags, label->text()) & room;
    }
    return QStyle::alignedRect(label->layoutDirection(), align, label->sizeHint().boundedTo(room.size()), room);
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

class Checker
{
public:
    explicit Checker(QWidget *window) : m_window(window)
    {
        m_image = window->grab().toImage();
        m_scale = m_image.width() > 0 && window->width() > 0 ? double(m_image.width()) / window->width() : 1.0;
        collect(window, &m_widgets);
    }

    QList<LayoutFinding> run()
    {
        checkPlacement();
        if (m_window->inherits("CZULWidget"))
            checkBalance(m_window);
        const QVariant windowParts = m_window->property("paintedParts");
        if (windowParts.isValid())
            checkPainted(m_window, windowParts.toMap());
        for (QWidget *widget : qAsConst(m_widgets)) {
            checkText(widget);
            if (isControl(widget)) {
                checkOutside(widget);
                checkCovered(widget);
            }
            if (qobject_cast<QAbstractButton *>(widget) || isField(widget))
                checkDisabledLook(widget);
            const QVariant parts = widget->property("paintedParts");
            if (parts.isValid())
                checkPainted(widget, parts.toMap());
            if (widget->inherits("CZULWidget"))
                checkBalance(widget);
            if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
                checkScrollBars(area);
            if (auto *view = qobject_cast<QTableView *>(widget))
                checkCells(view);
            if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
                if (auto *table = qobject_cast<QTableView *>(view)) {
                    // Row numbers are no text a user reads; the column titles are.
                    checkHeader(table->horizontalHeader());
                }
            }
        }
        return m_findings;
    }

private:
    void report(const QWidget *widget, LayoutFinding::Kind kind, const QString &detail)
    {
        m_findings.append({kind, widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), detail});
    }

    // --- texts that do not fit -------------------------------------------------------------

    void checkText(QWidget *widget)
    {
        if (!widget->isEnabled() && !labelWithText(widget) && !qobject_cast<QAbstractButton *>(widget))
            return;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (labelWithText(label))
                checkLabel(label);
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            auto *tool = qobject_cast<QToolButton *>(button);
            // An icon-only tool button without an icon shows its text.
            if (!button->text().isEmpty() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()))
                checkButton(button);
        } else if (auto *bar = qobject_cast<QTabBar *>(widget)) {
            checkTabs(bar);
        }
    }

    void checkLabel(QLabel *label)
    {
        // An eliding label shortens its text on purpose.
        if (label->inherits("CElideLabel"))
            return;
        const QSize need = labelNeed(label);
        const QSize room = label->size();
        if (need.width() > room.width() || need.height() > room.height() + 1) {
            report(label, LayoutFinding::CutText,
                   QStringLiteral("%1 needs %2, has %3").arg(quoted(label->text()), sizeText(need), sizeText(room)));
        } else {
            const QRect text = labelTextBox(label);
            checkContrast(label, text);
        }
    }

    void checkButton(QAbstractButton *button)
    {
        const ButtonText box = measureButton(button);
        if (box.need.width() > box.room.width() || box.need.height() > box.room.height() + 1) {
            report(button, LayoutFinding::CutText,
                   QStringLiteral("%1 needs %2, has %3").arg(quoted(button->text()), sizeText(box.need), sizeText(box.room.size())));
            return;
        }
        checkContrast(button, box.text);
    }

    void checkTabs(QTabBar *bar)
    {
        const QFontMetrics fm(bar->font());
        QStyleOptionTab option;
        option.initFrom(bar);
        const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const int icon = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
            const int need = fm.size(Qt::TextShowMnemonic, shownText(bar->tabText(i))).width() + space + icon;
            const QRect rect = bar->tabRect(i);
            if (need > rect.width())
                report(bar, LayoutFinding::CutText,
                       QStringLiteral("tab %1 %2 needs %3 px, has %4").arg(i).arg(quoted(bar->tabText(i))).arg(need).arg(rect.width()));
        }
    }

    void checkHeader(QHeaderView *header)
    {
        if (!header || !header->isVisible() || !header->model())
            return;
        QAbstractItemModel *model = header->model();
        const Qt::Orientation orientation = header->orientation();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int section = header->logicalIndex(visual);
            if (header->isSectionHidden(section) || header->sectionSize(section) <= 0)
                continue;
            const QString text = model->headerData(section, orientation, Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            QStyleOptionHeader option;
            option.initFrom(header);
            option.section = section;
            option.text = text;
            option.orientation = orientation;
            QFont font = header->font();
            const QVariant roleFont = model->headerData(section, orientation, Qt::FontRole);
            if (roleFont.canConvert<QFont>())
                font = qvariant_cast<QFont>(roleFont);
            font.setBold(true);  // a section may be drawn bold when highlighted
            option.fontMetrics = QFontMetrics(font);
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
                option.sortIndicator = QStyleOptionHeader::SortDown;
            const QSize need = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
            const int room = orientation == Qt::Horizontal ? header->sectionSize(section) : header->width();
            const int roomHigh = orientation == Qt::Horizontal ? header->height() : header->sectionSize(section);
            const QString name = QStringLiteral("header section %1 %2").arg(section).arg(quoted(text));
            if (need.width() > room || QFontMetrics(font).height() > roomHigh) {
                report(header->parentWidget() ? header->parentWidget() : header, LayoutFinding::CutText,
                       QStringLiteral("%1 needs %2 px, has %3").arg(name).arg(need.width()).arg(room));
                continue;
            }
            const int position = header->sectionViewportPosition(section);
            QRect rect = orientation == Qt::Horizontal ? QRect(position, 0, room, header->height())
                                                      : QRect(0, position, header->width(), room);
            rect &= header->rect();
            const QSize textSize = QFontMetrics(header->font()).size(0, text).boundedTo(rect.size());
            const QRect textRect = QStyle::alignedRect(header->layoutDirection(),
                                                       header->defaultAlignment(), textSize, rect.adjusted(4, 0, -4, 0));
            checkContrast(header, textRect, name);
        }
    }

    // A cell whose text is cut although the table has room to show every column in full.
    void checkCells(QTableView *view)
    {
        QAbstractItemModel *model = view->model();
        if (!model || model->rowCount() == 0)
            return;
        const int first = qMax(0, view->rowAt(0));
        int last = view->rowAt(view->viewport()->height() - 1);
        if (last < 0)
            last = model->rowCount() - 1;
        const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        const int iconWidth = view->iconSize().isValid() ? view->iconSize().width()
                                                         : view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        QHash<int, int> columnNeed;
        QList<QPair<QModelIndex, int>> cut;
        for (int column = 0; column < model->columnCount(); ++column) {
            if (view->isColumnHidden(column))
                continue;
            int widest = 0;
            for (int row = first; row <= last; ++row) {
                if (view->isRowHidden(row))
                    continue;
                const QModelIndex index = model->index(row, column);
                if (view->indexWidget(index))
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                QFont font = view->font();
                const QVariant roleFont = index.data(Qt::FontRole);
                if (roleFont.canConvert<QFont>())
                    font = qvariant_cast<QFont>(roleFont);
                int need = 0;
                for (const QString &line : text.split(QLatin1Char('\n')))
                    need = qMax(need, QFontMetrics(font).horizontalAdvance(line));
                need = text.isEmpty() ? 0 : need + margin;
                // The views give the picture the same margins as the text.
                if (index.data(Qt::DecorationRole).isValid())
                    need += iconWidth + margin;
                if (index.data(Qt::CheckStateRole).isValid())
                    need += view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) + 4;
                // A cell's lines never elide on purpose: a row lower than its text cuts it.
                const qreal high = text.isEmpty() ? 0 : linesHeight(font, text);
                if (high > view->rowHeight(row)) {
                    report(view, LayoutFinding::CutText,
                           QStringLiteral("cell %1,%2 %3 needs %4 px of height, the row has %5")
                               .arg(row).arg(column).arg(quoted(text)).arg(qCeil(high)).arg(view->rowHeight(row)));
                }
                widest = qMax(widest, need);
                if (!text.isEmpty() && need > view->columnWidth(column))
                    cut.append({index, need});
            }
            columnNeed.insert(column, widest);
        }
        // Columns narrower than their text are fine when the texts could not all fit anyway.
        int sumNeeds = 0;
        for (int need : qAsConst(columnNeed))
            sumNeeds += need;
        if (cut.isEmpty() || sumNeeds > view->viewport()->width())
            return;
        for (const auto &c : qAsConst(cut)) {
            report(view, LayoutFinding::CutText,
                   QStringLiteral("cell %1,%2 %3 needs %4 px, column has %5, and every column would fit the table")
                       .arg(c.first.row()).arg(c.first.column()).arg(quoted(c.first.data().toString()))
                       .arg(c.second).arg(view->columnWidth(c.first.column())));
        }
    }

    // --- controls cut or covered -----------------------------------------------------------

    void checkOutside(QWidget *control)
    {
        const QRect rect = windowRect(control);
        const QRect area = visibleArea(control);
        const QRect shown = rect & area;
        if (shown == rect)
            return;
        const int cutWidth = rect.width() - shown.width();
        const int cutHeight = rect.height() - shown.height();
        // One pixel of a frame line under the parent's edge is no harm.
        if (cutWidth <= 1 && cutHeight <= 1)
            return;
        report(control, LayoutFinding::Outside,
               QStringLiteral("%1 at %2,%3 %4 shows only %5 of it").arg(quoted(textOf(control)))
                   .arg(rect.x()).arg(rect.y()).arg(sizeText(rect.size()), sizeText(shown.size())));
    }

    // The controls and frame lines in and below widget (itself included) that meet rect.
    void coverersMeeting(QWidget *widget, const QRect &rect, int minArea, QList<QWidget *> *out)
    {
        if (!widget->isVisible() || widget->isWindow())
            return;
        const QRect overlap = windowRect(widget) & visibleArea(widget) & rect;
        if (isControl(widget)) {
            if (overlap.width() >= 2 && overlap.height() >= 2 && overlap.width() * overlap.height() >= minArea)
                out->append(widget);
            return;
        }
        if (overlap.isEmpty())
            return;
        if (drawsOver(widget, overlap)) {
            out->append(widget);
            return;
        }
        const QObjectList children = widget->children();
        for (QObject *object : children) {
            if (QWidget *child = qobject_cast<QWidget *>(object))
                coverersMeeting(child, rect, minArea, out);
        }
    }

    // The widget itself (not its children) paints over a good part of the rectangle: a ground
    // colour, a picture or a frame line across it.
    bool drawsOver(QWidget *widget, const QRect &inWindow) const
    {
        if (inWindow.width() < 2 || inWindow.height() < 2)
            return false;
        QImage own(widget->size(), QImage::Format_ARGB32_Premultiplied);
        own.fill(Qt::transparent);
        widget->render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const QRect local(widget->mapFrom(m_window, inWindow.topLeft()), inWindow.size());
        int painted = 0;
        for (int y = local.top(); y <= local.bottom(); ++y) {
            for (int x = local.left(); x <= local.right(); ++x) {
                if (own.valid(x, y) && qAlpha(own.pixel(x, y)) > 128)
                    ++painted;
            }
        }
        return painted >= qMax(4, qMin(local.width(), local.height()));
    }

    // Where the widget's text is drawn, in its own coordinates: a label's by its alignment, a
    // button's where its room holds ink (a style sheet may align it anywhere); the whole widget
    // for other controls.
    QRect textBox(QWidget *widget) const
    {
        if (auto *label = qobject_cast<QLabel *>(widget))
            return labelTextBox(label);
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (!button || button->text().isEmpty())
            return widget->rect();
        // The button drawn alone, so that whatever covers it does not count as its ink.
        const QRect line = measureButton(button).text;
        const QImage own = button->grab(line).toImage();
        const double scale = own.width() > 0 && line.width() > 0 ? double(own.width()) / line.width() : 1.0;
        const QColor ground(groundOf(own, own.rect()));
        QRect ink;
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x) {
                if (contrastRatio(QColor(own.pixel(x, y)), ground) > 1.2)
                    ink |= QRect(x, y, 1, 1);
            }
        }
        if (ink.isEmpty())
            return line;
        return QRect(line.x() + int(ink.x() / scale), line.y() + int(ink.y() / scale), int(std::ceil(ink.width() / scale)),
                     int(std::ceil(ink.height() / scale)));
    }

    QRect toPixels(const QRect &inWindow) const
    {
        return QRect(int(inWindow.x() * m_scale), int(inWindow.y() * m_scale), int(inWindow.width() * m_scale),
                     int(inWindow.height() * m_scale));
    }

    // How often each colour is drawn in the rectangle (in the grabbed image's pixels), with the
    // lowest bits dropped so that anti-aliasing does not split one colour into many.
    static QHash<QRgb, int> colourCounts(const QImage &image, const QRect &pixels)
    {
        QHash<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                if (image.valid(x, y))
                    ++counts[image.pixel(x, y) & 0xF8F8F8];
            }
        }
        return counts;
    }

    static QRgb commonest(const QHash<QRgb, int> &counts)
    {
        QRgb ground = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                ground = it.key();
            }
        }
        return ground;
    }

    // The commonest colour of the rectangle.
    static QRgb groundOf(const QImage &image, const QRect &pixels)
    {
        return commonest(colourCounts(image, pixels));
    }

    // A control is covered when something drawn later lies over its text (or over it, when it
    // has none), or over a good part of it: a button half under another one looks broken even
    // where its text is still whole. Pictures overlapping by a few pixels at their edges are fine.
    void checkCovered(QWidget *control)
    {
        const QRect box = textBox(control);
        const QRect text = QRect(control->mapTo(m_window, box.topLeft()), box.size()) & visibleArea(control);
        const QRect whole = windowRect(control) & visibleArea(control);
        if (text.isEmpty())
            return;
        const int part = whole.width() * whole.height() * 15 / 100;
        for (QWidget *level = control; level && !level->isWindow(); level = level->parentWidget()) {
            QWidget *parent = level->parentWidget();
            if (!parent)
                break;
            const QObjectList siblings = parent->children();
            const int at = siblings.indexOf(level);
            for (int i = at + 1; i < siblings.size(); ++i) {
                QWidget *sibling = qobject_cast<QWidget *>(siblings.at(i));
                if (!sibling || sibling->isWindow() || !sibling->isVisible())
                    continue;
                QList<QWidget *> over;
                coverersMeeting(sibling, text, 0, &over);
                if (over.isEmpty() && !qobject_cast<QLabel *>(control))
                    coverersMeeting(sibling, whole, part, &over);
                // A progress bar may lie on a full one of the same place as its trough.
                if (!over.isEmpty() && qobject_cast<QProgressBar *>(control) && qobject_cast<QProgressBar *>(over.first())
                    && windowRect(over.first()) == windowRect(control))
                    over.clear();
                if (!over.isEmpty()) {
                    const QWidget *top = over.first();
                    report(control, LayoutFinding::Covered,
                           QStringLiteral("%1 (%2) lies under %3 (%4) %5 (%6)")
                               .arg(quoted(textOf(control)), rectText(whole), top->objectName(),
                                    QString::fromLatin1(top->metaObject()->className()), quoted(textOf(top)),
                                    rectText(windowRect(top))));
                    return;
                }
            }
            // A scroll area's content is clipped by the area, not covered by its frame.
            if (qobject_cast<QAbstractScrollArea *>(parent))
                break;
        }
    }

    // --- scroll bars without anything to scroll ---------------------------------------------

    void checkScrollBars(QAbstractScrollArea *area)
    {
        QSize content;
        auto *scroll = qobject_cast<QScrollArea *>(area);
        if (scroll && scroll->widget()) {
            // The content's controls decide; empty room below or beside them needs no scrolling.
            QList<QWidget *> inside;
            collect(scroll->widget(), &inside);
            QRect used;
            for (QWidget *w : qAsConst(inside)) {
                if (isControl(w))
                    used |= QRect(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
            }
            content = QSize(used.right() + 1, used.bottom() + 1);
        }
        const QSize room = area->maximumViewportSize();
        const struct {
            QScrollBar *bar;
            Qt::Orientation orientation;
        } bars[] = {{area->horizontalScrollBar(), Qt::Horizontal}, {area->verticalScrollBar(), Qt::Vertical}};
        for (const auto &b : bars) {
            if (!b.bar || !b.bar->isVisible())
                continue;
            bool needless = b.bar->maximum() == b.bar->minimum();
            if (scroll && scroll->widget())
                needless = needless || (b.orientation == Qt::Horizontal ? content.width() <= room.width()
                                                                        : content.height() <= room.height());
            if (needless)
                report(area, LayoutFinding::NeedlessScrollBar,
                       QStringLiteral("%1 scroll bar shown; the content (%2) fits %3")
                           .arg(b.orientation == Qt::Horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical"),
                                scroll && scroll->widget() ? sizeText(content) : QStringLiteral("range 0"), sizeText(room)));
        }
    }


    // --- what a widget paints itself ----------------------------------------------------------

    // Each part the widget says it paints must lie whole inside it, where it can be seen, and
    // apart from its other parts (a scale's label over the axis title reads as neither).
    void checkPainted(QWidget *widget, const QVariantMap &parts)
    {
        QList<QPair<QString, QRect>> boxes;
        const QRect seen = QRect(widget->mapTo(m_window, QPoint(0, 0)), widget->size()) & visibleArea(widget);
        for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
            const QRect part = it.value().toRect();
            if (part.isEmpty())
                continue;
            boxes.append({it.key(), part});
            const QRect inWindow(widget->mapTo(m_window, part.topLeft()), part.size());
            if (!widget->rect().contains(part) || (seen & inWindow) != inWindow) {
                report(widget, LayoutFinding::CutText,
                       QStringLiteral("painted %1 needs %2, the widget shows %3").arg(it.key(), rectText(part),
                                                                                  rectText(widget->rect())));
            }
        }
        for (int i = 0; i < boxes.size(); ++i) {
            for (int j = i + 1; j < boxes.size(); ++j) {
                if (boxes.at(i).second.intersects(boxes.at(j).second)) {
                    report(widget, LayoutFinding::Covered,
                           QStringLiteral("painted %1 (%2) and %3 (%4) overlap")
                               .arg(boxes.at(i).first, rectText(boxes.at(i).second), boxes.at(j).first,
                                    rectText(boxes.at(j).second)));
                }
            }
        }
    }

    // --- disabled controls ---------------------------------------------------------------------

    struct Look {
        QColor ground;
        QColor ink;
    };

    // The commonest colour of the button's face and the colour that stands out most from it.
    static Look lookOf(const QImage &image)
    {
        const QHash<QRgb, int> counts = colourCounts(image, image.rect());
        Look look;
        look.ground = QColor(commonest(counts));
        look.ink = look.ground;
        double best = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() < 2)
                continue;
            const double ratio = contrastRatio(QColor(it.key()), look.ground);
            if (ratio > best) {
                best = ratio;
                look.ink = QColor(it.key());
            }
        }
        return look;
    }

    // A field a user types or picks into.
    static bool isField(const QWidget *widget)
    {
        return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
            || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QTextEdit *>(widget)
            || qobject_cast<const QPlainTextEdit *>(widget);
    }

    static QString shownValue(const QWidget *widget)
    {
        if (auto *button = qobject_cast<const QAbstractButton *>(widget))
            return button->text();
        if (auto *edit = qobject_cast<const QLineEdit *>(widget))
            return edit->text();
        if (auto *combo = qobject_cast<const QComboBox *>(widget))
            return combo->currentText();
        if (auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
            return spin->text();
        if (auto *edit = qobject_cast<const QTextEdit *>(widget))
            return edit->toPlainText();
        if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
            return edit->toPlainText();
        return QString();
    }

    // A control disabled on its own must look so: its text or its face plainly other than when it
    // is enabled. (One disabled through its container is judged with the container.) A field is
    // judged inside its frame: a white field that takes no typing reads as one that does.
    void checkDisabledLook(QWidget *control)
    {
        if (control->isEnabled() || !control->testAttribute(Qt::WA_ForceDisabled))
            return;
        if (control->parentWidget() && !control->parentWidget()->isEnabled())
            return;
        // The text's line with what lies behind it, as the window shows it in either state.
        auto *button = qobject_cast<QAbstractButton *>(control);
        QRect line = control->rect();
        if (button && !button->text().isEmpty())
            line = measureButton(button).text;
        else if (auto *combo = qobject_cast<QComboBox *>(control)) {
            // The text's field, without the drop-down button's picture, which stays as it is.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            line = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        } else if (!button) {
            line = line.adjusted(3, 3, -3, -3);
        }
        const QRect inWindow = QRect(control->mapTo(m_window, line.topLeft()), line.size()) & visibleArea(control);
        if (inWindow.width() < 2 || inWindow.height() < 2)
            return;
        const QImage off = m_window->grab(inWindow).toImage();
        control->setEnabled(true);
        const QImage on = m_window->grab(inWindow).toImage();
        control->setEnabled(false);
        const Look disabled = lookOf(off);
        const Look enabled = lookOf(on);
        const double inkChange = contrastRatio(disabled.ink, enabled.ink);
        const double groundChange = contrastRatio(disabled.ground, enabled.ground);
        // Both under 1.5:1 is a shade a user does not notice at a glance; an empty field shows only
        // its ground, and a whole field in another shade (1.1:1, as desktop styles grey a field out)
        // is seen.
        const QString value = shownValue(control);
        const double groundNeeded = !button && value.isEmpty() ? 1.1 : 1.5;
        if (inkChange < 1.5 && groundChange < groundNeeded) {
            report(control, LayoutFinding::DisabledLook,
                   QStringLiteral("%1 disabled: text %2 on %3, enabled: text %4 on %5")
                       .arg(quoted(value), disabled.ink.name(), disabled.ground.name(), enabled.ink.name(),
                            enabled.ground.name()));
        }
    }

    // --- where a dialog opens ------------------------------------------------------------------

    // A dialog opens centred on the window it belongs to and, when it is smaller, inside it.
    void checkPlacement()
    {
        if (!qobject_cast<QDialog *>(m_window))
            return;
        // A dialog without a parent opens over the application's main window: the largest other.
        QWidget *owner = m_window->parentWidget() ? m_window->parentWidget()->window() : nullptr;
        if (!owner) {
            for (QWidget *other : shownTopLevelWindows()) {
                if (other != m_window && !other->parentWidget()
                    && (!owner || other->width() * other->height() > owner->width() * owner->height()))
                    owner = other;
            }
        }
        if (!owner || owner == m_window || !owner->isVisible())
            return;
        // A frameless window is where its contents are; the frame a window manager keeps for it can
        // be out of date in the program for a moment after a move.
        const auto place = [](QWidget *w) {
            return (w->windowFlags() & Qt::FramelessWindowHint) ? w->geometry() : w->frameGeometry();
        };
        const QRect own = place(m_window);
        const QRect over = place(owner);
        // A notice placed away from the window on purpose (in a corner of the screen) is no dialog
        // over it.
        if (!own.intersects(over))
            return;
        // A few pixels of rounding or of a frame are no harm.
        const int slack = 4;
        const QPoint off = own.center() - over.center();
        if (own.width() > over.width() || own.height() > over.height())
            return;  // a dialog larger than its window cannot lie inside it
        if (!over.adjusted(-slack, -slack, slack, slack).contains(own) || qAbs(off.x()) > slack || qAbs(off.y()) > slack) {
            report(m_window, LayoutFinding::Misplaced,
                   QStringLiteral("at %1, %2 px right and %3 px down of the centre of %4 (%5)")
                       .arg(rectText(own)).arg(off.x()).arg(off.y()).arg(owner->objectName(), rectText(over)));
        }
    }

    // --- a page's margins ----------------------------------------------------------------------

    // The boxes of a page's content in the page's coordinates. A plain container as wide as the
    // page (a sub-page) counts by what it holds; the page's own title line is no content.
    static void contentBoxes(const QWidget *page, const QWidget *parent, const QPoint &offset, QList<QRect> *out)
    {
        for (QObject *object : parent->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (!child || child->isWindow() || !child->isVisible() || child->inherits("CZULTitleLabel")
                || child->inherits("CZULHelpButton") || child->inherits("CZULFunctionLabel"))
                continue;
            const QRect box = child->geometry().translated(offset);
            if (!isControl(child) && box.left() <= 0 && box.right() >= page->width() - 1)
                contentBoxes(page, child, box.topLeft(), out);
            else
                out->append(box);
        }
    }

    // A page uses the panel it is shown on: its content keeps no wider margin at the right than at
    // the left, as a page laid out for a narrower panel does.
    void checkBalance(QWidget *page)
    {
        QList<QRect> boxes;
        contentBoxes(page, page, QPoint(), &boxes);
        if (boxes.isEmpty())
            return;
        int left = page->width();
        int right = 0;
        for (const QRect &box : qAsConst(boxes)) {
            left = qMin(left, box.left());
            right = qMax(right, box.right() + 1);
        }
        const int leftMargin = qMax(0, left);
        const int rightMargin = page->width() - right;
        // A few pixels of a control's own frame are no harm.
        const int slack = 10;
        if (rightMargin > leftMargin + slack) {
            report(page, LayoutFinding::Unbalanced,
                   QStringLiteral("content from x %1 to %2 of %3 px: %4 px free at the right against %5 px at the left")
                       .arg(left).arg(right).arg(page->width()).arg(rightMargin).arg(leftMargin));
        }
    }

    // --- contrast -----------------------------------------------------------------------------

    void checkContrast(QWidget *widget, const QRect &textRect, const QString &what = QString())
    {
        // A disabled control's text must still read: the same rule as for an enabled one.
        if (textRect.width() < 2 || textRect.height() < 2)
            return;
        const QRect inWindow = QRect(widget->mapTo(m_window, textRect.topLeft()), textRect.size()) & visibleArea(widget)
            & QRect(widget->mapTo(m_window, QPoint(0, 0)), widget->size());
        if (inWindow.isEmpty())
            return;
        const QRect pixels(int(inWindow.x() * m_scale), int(inWindow.y() * m_scale), int(inWindow.width() * m_scale),
                           int(inWindow.height() * m_scale));
        // The ground is the commonest colour of the text's box, the text the colour drawn there
        // that stands out most from it (style sheets change colours by state, so the rendered
        // pixels tell, not the palette).
        const QHash<QRgb, int> counts = colourCounts(m_image, pixels);
        if (counts.isEmpty())
            return;
        const QColor groundColour(commonest(counts));
        QColor text = groundColour;
        double best = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() < 2)
                continue;  // a stray pixel of a frame or an icon's edge
            const QColor c(it.key());
            const double ratio = contrastRatio(c, groundColour);
            if (ratio > best) {
                best = ratio;
                text = c;
            }
        }
        const double ratio = contrastRatio(text, groundColour);
        if (ratio < kReadableRatio)
            report(widget, LayoutFinding::LowContrast,
                   QStringLiteral("%1text %2 on %3: %4:1").arg(what.isEmpty() ? QString() : what + QStringLiteral(": "),
                                                          text.name(), groundColour.name())
                       .arg(ratio, 0, 'f', 2));
    }

    QWidget *m_window;
    QImage m_image;
    double m_scale = 1.0;
    QList<QWidget *> m_widgets;
    QList<LayoutFinding> m_findings;
};

double channel(double value)
{
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QString LayoutFinding::kindName(Kind kind)
{
    switch (kind) {
    case CutText: return QStringLiteral("cut text");
    case Outside: return QStringLiteral("cut control");
    case Covered: return QStringLiteral("covered control");
    case NeedlessScrollBar: return QStringLiteral("needless scroll bar");
    case LowContrast: return QStringLiteral("low contrast");
    case DisabledLook: return QStringLiteral("disabled looks enabled");
    case Misplaced: return QStringLiteral("misplaced dialog");
    case Unbalanced: return QStringLiteral("unbalanced page");
    }
    return QString();
}

QString LayoutFinding::toString() const
{
    return QStringLiteral("%1: %2 (%3): %4").arg(kindName(kind), objectName.isEmpty() ? QStringLiteral("<unnamed>") : objectName,
                                                  className, detail);
}

QList<LayoutFinding> checkLayout(QWidget *window)
{
    if (!window || !window->isVisible())
        return {};
    return Checker(window).run();
}

QList<QWidget *> shownTopLevelWindows()
{
    QList<QWidget *> windows;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->inherits("QMenu") && window->windowType() != Qt::ToolTip)
            windows << window;
    }
    return windows;
}

LayoutWatcher::LayoutWatcher()
{
    qApp->installEventFilter(this);
}

LayoutWatcher::~LayoutWatcher()
{
    qApp->removeEventFilter(this);
}

bool LayoutWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow() || window->inherits("QMenu") || window->windowType() == Qt::ToolTip)
        return false;
    // Checked once whatever opened it has returned (a dialog is often placed just after show()),
    // before anything else the user does.
    QPointer<QWidget> shown(window);
    QTimer::singleShot(0, this, [this, shown]() {
        if (!shown || !shown->isVisible())
            return;
        for (const LayoutFinding &f : checkLayout(shown))
            m_findings << shown->objectName() + QStringLiteral(": ") + f.toString();
    });
    return false;
}

QString describeFindings(const QList<LayoutFinding> &findings)
{
    QStringList lines;
    for (const LayoutFinding &f : findings)
        lines << f.toString();
    return lines.join(QLatin1Char('\n'));
}
