/*
 * Builds a tab strip from separate head widgets and pages, with the heads on one of four sides.
 * loadSkin reads the settings and makes the layouts; addModule then records a head and page pair,
 * decides which page starts visible and places the members through initLayout. When a child order
 * is set, placement waits until there are as many members as names. Clicking a head leads to
 * selectButtonPanel or selectLabelPanel, which show or hide every page in m_lstMember. The head
 * type should be settled before modules are added, as later calls use it to choose how heads are
 * handled.
 */
#include "CTabWidgetEx.h"
#include "CButton.h"
#include "CLabel.h"
#include "skinkitlog.h"
#include "skinkitprivate.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QPushButton>

namespace {

// Builds the rules for one head from its images in the order normal, hover, press, disable; a
// checked head reuses the press image. With uncheckedHover, selector QPushButton gives
// "QPushButton:!checked:hover:!pressed", so a checked head keeps its image under the mouse.
QString headSheet(const QString &selector, bool uncheckedHover, const QStringList &images)
{
    const QString state = uncheckedHover ? QStringLiteral(":!checked") : QString();
    // The multi-argument arg call replaces all the markers in one pass, so a percent sign in an
    // image path is not taken for a marker. A missing image becomes an empty path.
    return blankJoined(41, 42,
                       {QStringLiteral("%5{border-image:url(%1);}"),
                        QStringLiteral("%5%6:hover:!pressed{border-image:url(%2);}"),
                        QStringLiteral("%5%6:hover:pressed{border-image:url(%3);}"),
                        QStringLiteral("%5:checked{border-image:url(%3);}"),
                        QStringLiteral("%5:!enabled{border-image:url(%4);}")})
        .arg(images.value(0), images.value(1), images.value(2), images.value(3), selector, state);
}

} // namespace

// The sizes of -1 and the null layouts mark a strip without a skin, and they must be set before
// loadSkin runs below.
CTabWidgetEx::CTabWidgetEx(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QWidget(parent), CCoreBase(strID, pdvModule), m_pButtonGroup(new QButtonGroup(this)),
      m_nModuleCount(6), m_strType(QStringLiteral("BUTTON")), m_nHeadWidth(-1), m_nHeadHeight(-1),
      m_nHeadPos(2), m_pHeadLayout(nullptr), m_pPageLayout(nullptr), m_bBeginSpacer(false),
      m_bEndSpacer(false), m_bAutoHideHead(true)
{
    initObjectName();
    CTabWidgetEx::loadSkin();
}

CTabWidgetEx::~CTabWidgetEx()
{
    qDeleteAll(m_lstMember);
}

// Position 0 puts the heads left of the pages, 1 right, 2 above and 3 below, in a left-to-right
// layout. Any other value acts like 1.
bool CTabWidgetEx::isRow() const { return m_nHeadPos == 2 || m_nHeadPos == 3; }

bool CTabWidgetEx::waitingForChildOrder() const
{
    // An empty order never waits. With three names and two members the strip waits for one more
    // addModule.
    return m_lstChildOrder.size() > m_lstMember.size();
}

// The spacer stretches only along the line of heads, so it pushes them together instead of
// widening the strip.
void CTabWidgetEx::appendSpacer()
{
    if (isRow())
        m_pHeadLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    else
        m_pHeadLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void CTabWidgetEx::buildLayouts(bool beginSpacer)
{
    // The old layouts go with their spacers; heads and pages stay children of the strip.
    delete layout();
    const bool row = isRow();
    m_pHeadLayout = row ? static_cast<QBoxLayout *>(new QHBoxLayout) : new QVBoxLayout;
    m_pPageLayout = new QBoxLayout(QBoxLayout::TopToBottom);
    // The outer layout runs across the heads: a row of heads needs a vertical outer layout to have
    // the pages above or below it.
    QBoxLayout *outer = row ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    for (QBoxLayout *l : {m_pHeadLayout, m_pPageLayout, outer}) {
        l->setSpacing(0);
        l->setContentsMargins(0, 0, 0, 0);
    }
    const bool headsFirst = m_nHeadPos == 0 || m_nHeadPos == 2;
    outer->addLayout(headsFirst ? m_pHeadLayout : m_pPageLayout);
    outer->addLayout(headsFirst ? m_pPageLayout : m_pHeadLayout);
    setLayout(outer);
    if (beginSpacer)
        appendSpacer();
}

bool CTabWidgetEx::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    m_nHeadHeight = attributes.mapGet("HeadHeight").asInt();
    m_nHeadWidth = attributes.mapGet("HeadWidth").asInt();
    // Four empty entries make the indexes below valid and drop the images of an earlier skin.
    // Type, position and spacers, in contrast, keep their old values when their keys are absent.
    m_lstHeadImage = QStringList{QString(), QString(), QString(), QString()};
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "Normal") {
            m_lstHeadImage[0] = value.asQString();
        } else if (key == "Hover") {
            m_lstHeadImage[1] = value.asQString();
        } else if (key == "Press") {
            m_lstHeadImage[2] = value.asQString();
        } else if (key == "Disable") {
            m_lstHeadImage[3] = value.asQString();
        } else if (key == "Type") {
            m_strType = value.asQString();
        } else if (key == "HeadPos") {
            m_nHeadPos = value.asInt();
        } else if (key == "BeginSpacer") {
            m_bBeginSpacer = value.asBool();
        } else if (key == "EndSpacer") {
            m_bEndSpacer = value.asBool();
        } else if (key == "ChildOrder") {
            if (value.isArray()) {
                // The names replace the earlier order instead of adding to it. A value that is not
                // an array leaves that order alone.
                m_lstChildOrder.clear();
                for (unsigned i = 0; i < value.arrayCount(); ++i)
                    m_lstChildOrder.append(value.arrayGet(i).asQString());
            }
        }
    }
    // This must follow the loop, since position and spacer keys may come in any order.
    buildLayouts(m_bBeginSpacer);
    // A re-skin puts the heads and pages it already has into the new layouts.
    if (!m_lstMember.isEmpty() && !waitingForChildOrder())
        initLayout();
    return CCoreBase::loadSkin();
}

// Adds one page with its head. The strip becomes parent of the page, and a head that is null or of
// the wrong widget class is replaced by a new one made here. A null page is refused before
// anything is changed.
void CTabWidgetEx::addModule(QString textID, QWidget *page, QStringList *images, QString name,
                             QWidget *head)
{
    if (!page) {
        qCWarning(lcSkinKit) << "tab strip" << m_strID << "refuses a null page for" << textID;
        return;
    }
    // Without a skin the strip still needs somewhere to place its pages: a row above them.
    if (!m_pHeadLayout)
        buildLayouts(false);

    CTabMember *member = new CTabMember;
    member->m_strTextID = textID;
    member->m_strModuleName = name;
    member->m_pPage = page;
    // Changing the parent hides the page, so its visibility has to be set again further down.
    page->setParent(this);
    // Without spacers the heads may grow past their size hint and share the free length.
    const bool noSpacer = !m_bBeginSpacer && !m_bEndSpacer;

    if (m_strType == QLatin1String("BUTTON")) {
        QPushButton *button = qobject_cast<QPushButton *>(head);
        const bool made = !button;
        if (made)
            button = new CButton(QString(), nullptr, localizedString(textID), this);
        if (noSpacer)
            button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        button->setVisible(true);
        member->m_pHead = button;
        m_pButtonGroup->addButton(button);
        if (made)
            button->setCheckable(true);
        bool earlierChecked = false;
        // The new member is not in the list yet, so this looks at earlier heads only. The first
        // button is therefore checked and its page shown; later ones start unchecked and hidden.
        for (CTabMember *earlier : qAsConst(m_lstMember)) {
            QPushButton *b = qobject_cast<QPushButton *>(earlier->m_pHead);
            if (b && b->isCheckable() && b->isChecked())
                earlierChecked = true;
        }
        if (earlierChecked) {
            button->setChecked(false);
            page->hide();
        } else {
            button->setChecked(true);
            page->show();
        }
        button->setAutoExclusive(true);
        // Connecting after the first setChecked keeps selectButtonPanel from running before this
        // member is in the list. A head supplied by the caller gets no connection here.
        if (made)
            connect(button, &QAbstractButton::toggled, this, &CTabWidgetEx::selectButtonPanel);
        // A null list means no image sheet. Exactly four images belong to this head; any other
        // count falls back to the skin's images if it has a normal one.
        if (images) {
            if (images->size() == 4)
                button->setStyleSheet(headSheet(QStringLiteral("QPushButton"), true, *images));
            else if (!m_lstHeadImage.value(0).isEmpty())
                button->setStyleSheet(headSheet(QStringLiteral("QPushButton"), true, m_lstHeadImage));
        }
    } else if (m_strType == QLatin1String("LABEL")) {
        QLabel *label = qobject_cast<QLabel *>(head);
        const bool made = !label;
        if (made) {
            label = new CLabel(QString(), nullptr, localizedString(textID), this, Qt::WindowFlags());
            label->setAlignment(Qt::AlignCenter);
        }
        if (noSpacer)
            label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        label->setVisible(true);
        member->m_pHead = label;
        bool earlierShown = false;
        for (CTabMember *earlier : qAsConst(m_lstMember)) {
            // isHidden reads the page's own hide flag, so the test also works before the strip
            // itself is on screen.
            if (!earlier->m_pPage->isHidden())
                earlierShown = true;
        }
        // A page that comes with a supplied label always starts hidden, even as the first one.
        if (earlierShown || head)
            page->hide();
        else
            page->show();
        if (made)
            connect(static_cast<CLabel *>(label), &CLabel::doubleclick, this,
                    &CTabWidgetEx::selectLabelPanel);
        if (images) {
            if (images->size() == 4) {
                label->setText(QStringLiteral(""));
                label->setStyleSheet(headSheet(QStringLiteral("QLabel"), false, *images));
            } else if (!m_lstHeadImage.value(0).isEmpty()) {
                label->setStyleSheet(headSheet(QStringLiteral("QLabel"), true, m_lstHeadImage));
            }
        }
    }
    m_lstMember.append(member);

    const int c = m_lstChildOrder.size();
    const int n = m_lstMember.size();
    // Without an order, or with more members than names, the members are placed at once. With
    // fewer members than names nothing is placed yet.
    if (c == 0 || c < n) {
        initLayout();
    } else if (c == n) {
        // With order A, B, C and members added as B, X, A, the loop takes A, then B, and finds no
        // C; X stays in rest, so the result is A, B, X. The backward search takes the latest of
        // several members with the same name.
        QList<CTabMember *> rest = m_lstMember;
        QList<CTabMember *> ordered;
        for (const QString &wanted : qAsConst(m_lstChildOrder)) {
            for (int i = rest.size() - 1; i >= 0; --i) {
                if (rest.at(i)->m_strModuleName == wanted) {
                    ordered.append(rest.takeAt(i));
                    break;
                }
            }
        }
        m_lstMember = ordered + rest;
        // The member checked so far was the first one added, so the first of the new order has to
        // be selected instead.
        if (!m_lstMember.isEmpty())
            clickButton(0);
        initLayout();
    }
}

// Places all members in list order. It can run after each addition, because a widget is taken out
// and added again at the end instead of appearing twice.
void CTabWidgetEx::initLayout()
{
    const int n = m_lstMember.size();
    if (n == 0)
        return;
    if (!m_pHeadLayout)
        buildLayouts(false);
    const bool row = isRow();
    for (CTabMember *member : qAsConst(m_lstMember)) {
        if (QWidget *head = member->m_pHead) {
            // A size of -1 means no skin was loaded: the head keeps its size hint.
            if (row && m_nHeadHeight != -1)
                head->setFixedHeight(m_nHeadHeight);
            else if (!row && m_nHeadWidth != -1)
                head->setFixedWidth(m_nHeadWidth);
            // A lone head is hidden when auto-hide is on; adding a second member runs this again
            // and brings the first head back.
            head->setVisible(!(m_bAutoHideHead && n == 1));
            m_pHeadLayout->removeWidget(head);
            m_pHeadLayout->addWidget(head);
        }
        m_pPageLayout->removeWidget(member->m_pPage);
        m_pPageLayout->addWidget(member->m_pPage);
    }
    // The end spacer must follow the last head, so it waits for the expected count: with the
    // default of 6, the sixth member brings it in.
    if (n == m_nModuleCount && m_bEndSpacer)
        appendSpacer();
}

void CTabWidgetEx::clickButton(int index)
{
    if (index < 0 || index >= m_lstMember.size())
        return;
    QWidget *head = m_lstMember.at(index)->m_pHead;
    if (m_strType == QLatin1String("BUTTON")) {
        // A real click goes through the button's checked state, so the pages follow by way of the
        // toggled signal. Labels have no such state and are selected directly.
        if (QPushButton *button = qobject_cast<QPushButton *>(head))
            button->click();
    } else if (m_strType == QLatin1String("LABEL")) {
        selectLabelPanel(head);
    }
}

// Switching between exclusive buttons sends toggled for both the old and the new one. The argument
// is ignored and the heads are read instead, so both calls give the same result.
void CTabWidgetEx::selectButtonPanel(bool)
{
    for (CTabMember *member : qAsConst(m_lstMember)) {
        QPushButton *button = qobject_cast<QPushButton *>(member->m_pHead);
        member->m_pPage->setVisible(button && button->isChecked());
    }
}

void CTabWidgetEx::selectLabelPanel(QWidget *pWidget)
{
    for (CTabMember *member : qAsConst(m_lstMember))
        member->m_pPage->setVisible(member->m_pHead == pWidget);
}

void CTabWidgetEx::refreshModuleLanguage()
{
    for (CTabMember *member : qAsConst(m_lstMember)) {
        if (m_strType == QLatin1String("BUTTON")) {
            if (QPushButton *button = qobject_cast<QPushButton *>(member->m_pHead))
                button->setText(localizedString(member->m_strTextID));
        } else if (m_strType == QLatin1String("LABEL")) {
            if (QLabel *label = qobject_cast<QLabel *>(member->m_pHead)) {
                label->setText(localizedString(member->m_strTextID));
                label->setAlignment(Qt::AlignCenter);
            }
        }
    }
}

// This only stores the names; sorting happens in the addModule call that brings the member count
// up to their number.
void CTabWidgetEx::setChildOrder(QStringList order) { m_lstChildOrder = order; }
// Set this before adding the last module, since initLayout compares the count only when it runs.
void CTabWidgetEx::setModuleCount(int count) { m_nModuleCount = count; }
int CTabWidgetEx::moduleCount() const { return m_nModuleCount; }
// Takes effect at the next initLayout, not at once.
void CTabWidgetEx::setAutoHideHead(bool hide) { m_bAutoHideHead = hide; }
