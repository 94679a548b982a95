#include "CMMessageBox.h"

#include "CZULMessageLabel.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CDataValue.h>
#include <CLabel.h>
#include <CMutiLanguage.h>
#include <CResetRegistry.h>
#include <CTextFormat.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

QString strButtonList[4] = {QStringLiteral("IDS_MSG_BOX_BUTTON_YES"),
                            QStringLiteral("IDS_MSG_BOX_BUTTON_NO"),
                            QStringLiteral("IDS_MSG_BOX_BUTTON_OK"),
                            QStringLiteral("IDS_MSG_BOX_BUTTON_CANCEL")};

namespace {

// The notices of stores kept aside, held back until the main window is shown. Pages read their
// stores while they load, in whatever order they load, before the window is made or shown: a box
// shown then would stand apart from the window, or under it once the window comes up. DeviceHost's
// stores are told with its answers, at any time: they wait their turn here too.
class KeptAsideNotices : public QObject
{
public:
    static KeptAsideNotices *instance()
    {
        if (!s_notices)
            s_notices = new KeptAsideNotices(QCoreApplication::instance());
        return s_notices;
    }

    // Notices not shown yet go with the files they name.
    static void dropWaiting()
    {
        if (!s_notices)
            return;
        s_notices->m_texts.clear();
        // What waited for them need not wait any more.
        QTimer::singleShot(0, s_notices.data(), &KeptAsideNotices::showOverWindow);
    }

    bool pending() const { return !m_texts.isEmpty() || m_shown; }

    void after(QObject *context, std::function<void()> then)
    {
        if (!pending()) {
            then();
            return;
        }
        m_after.append({QPointer<QObject>(context), std::move(then)});
    }

    void hold(QWidget *window)
    {
        if (window && !m_held.contains(window))
            m_held.append(window);
    }

    void add(const QString &text)
    {
        m_texts << text;
        watchBoxes();
        // From the event loop: the store may be read in the middle of the window's own show.
        QTimer::singleShot(0, this, &KeptAsideNotices::showOverWindow);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide)
            return false;
        if (type == QEvent::Show && watched == mainWindow()) {
            QTimer::singleShot(0, this, &KeptAsideNotices::showOverWindow);
            return false;
        }
        if (type == QEvent::Hide && m_shown && watched == m_shown) {
            // Hidden without an answer (every box closed at a reset): it counts as answered, so
            // that what waits for the notices does not wait for ever.
            QTimer::singleShot(0, this, [this, shown = m_shown] {
                if (shown && shown == m_shown && !shown->isVisible())
                    shown->done(QDialog::Rejected);
            });
            return false;
        }
        if (type == QEvent::Hide && isHeld(watched)) {
            QTimer::singleShot(0, this, &KeptAsideNotices::showOverWindow);
            return false;
        }
        auto *other = qobject_cast<CMMessageBox *>(watched);
        if (!other || other == m_shown || !other->isWindow())
            return false;
        if (type == QEvent::Show && m_shown) {
            // A page's own notice comes while this one is up: this one steps aside and comes back
            // once that is answered, so that one box at a time stands over the window. From the
            // event loop: the page's box may be this one's child, moved back to the window then.
            QTimer::singleShot(0, this, [this, shown = QPointer<CMMessageBox>(m_shown), page = QPointer<CMMessageBox>(other)] {
                if (!shown || shown != m_shown || !page || !page->isVisible())
                    return;
                m_texts.prepend(m_shownText);
                m_shown->reject();
            });
        } else if (type == QEvent::Hide) {
            QTimer::singleShot(0, this, &KeptAsideNotices::showOverWindow);
        }
        return false;
    }

private:
    using QObject::QObject;

    static QWidget *mainWindow() { return globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN")); }

    // One notice at a time, the next once the user has answered it: boxes stacked over one another
    // would hide all but the top one.
    void showOverWindow()
    {
        if (m_texts.isEmpty() && !m_shown) {
            // Nothing waits and nothing is up: every event of the application need not pass here.
            unwatchBoxes();
            runAfters();
            return;
        }
        if (m_texts.isEmpty() || m_shown)
            return;
        QWidget *window = mainWindow();
        // A page's notice on screen is answered first: the next one waits for it to go.
        if (!window || !window->isVisible() || otherBoxShown())
            return;
        m_shownText = m_texts.takeFirst();
        auto *box = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")), m_shownText, QString(), window);
        box->setWarning(true);
        box->setButtonStyle(4);
        // Modal to the main window: no page opens its dialogs over a notice, and the keyboard
        // stays with it, Return answering it as OK does.
        box->setWindowModality(Qt::WindowModal);
        box->setDefaultButton(2);
        m_shown = box;
        connect(box, &QDialog::finished, box, [box, owner = QPointer<QWidget>(window)] {
            // Pages open their dialogs over the window in front, which may be this notice: they
            // are the pages' for good, so they go back to the main window, shown as they were.
            for (QWidget *child : box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                if (!child->isWindow())
                    continue;
                const bool shown = child->isVisible();
                child->setParent(owner, child->windowFlags());
                if (shown)
                    child->show();
            }
            box->deleteLater();
        });
        connect(box, &QDialog::finished, this, [this, box] {
            if (m_shown == box)
                m_shown = nullptr;
            QTimer::singleShot(0, this, &KeptAsideNotices::showOverWindow);
        });
        box->show();
        box->center();
        box->getButton(2)->setFocus(Qt::OtherFocusReason);
    }

    void runAfters()
    {
        // Each may open a window or tell a notice of its own: the list is taken first.
        const QList<QPair<QPointer<QObject>, std::function<void()>>> waiting = std::move(m_after);
        m_after.clear();
        for (const auto &entry : waiting) {
            if (entry.first)
                entry.second();
        }
    }

    bool isHeld(const QObject *watched) const
    {
        for (const QPointer<QWidget> &held : m_held) {
            if (held == watched)
                return true;
        }
        return false;
    }

    // The main window's show and every message box's show and hide decide when a notice can come.
    void watchBoxes()
    {
        if (m_watching)
            return;
        QCoreApplication::instance()->installEventFilter(this);
        m_watching = true;
    }

    void unwatchBoxes()
    {
        if (!m_watching)
            return;
        QCoreApplication::instance()->removeEventFilter(this);
        m_watching = false;
    }

    bool otherBoxShown() const
    {
        for (const QPointer<QWidget> &held : m_held) {
            if (held && held->isVisible())
                return true;
        }
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *other = qobject_cast<CMMessageBox *>(w);
            if (other && other != m_shown && other->isVisible())
                return true;
        }
        return false;
    }

    static QPointer<KeptAsideNotices> s_notices;
    QStringList m_texts;
    QString m_shownText;
    QPointer<CMMessageBox> m_shown;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_after;
    QList<QPointer<QWidget>> m_held;
    bool m_watching = false;
};

QPointer<KeptAsideNotices> KeptAsideNotices::s_notices;

const bool g_resetRegistered = (CResetRegistry::add(&KeptAsideNotices::dropWaiting), true);

} // namespace

bool CMMessageBox::m_bStretch = false;
QString CMMessageBox::m_strColor;
QString CMMessageBox::m_strImage;
QString CMMessageBox::m_strDefaultIcon;
QString CMMessageBox::m_strWarningIcon;

CMMessageBox::CMMessageBox(const QString &title, const QString &text, const QString &icon,
                           QWidget *parent)
    : CZULDialog(QString(), nullptr, parent)
{
    setMinimumSize(200, 150);
    setTitle(title, QString());
    build(text);
    if (!icon.isEmpty()) {
        const QPixmap pixmap(icon);
        showIcon(pixmap);
        if (pixmap.isNull())
            m_pIconLabel->hide();
        m_pTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    } else if (m_strDefaultIcon.isEmpty()) {
        m_pIconLabel->hide();
        m_pTextLabel->setAlignment(Qt::AlignCenter);
    }
    setIconSpacerWidth(m_pIconLabel->isHidden() ? 20 : m_pIconLabel->width() + 40);
    applyParam(icon.isEmpty());
    setButtonStyle(4);
}

CMMessageBox::CMMessageBox(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
    setMinimumSize(200, 150);
    build(QString());
    m_pTextLabel->setAlignment(Qt::AlignCenter);
    m_pIconLabel->hide();
    setIconSpacerWidth(20);
    applyParam(true);
    setButtonStyle(4);
}

CMMessageBox::~CMMessageBox() = default;

bool CMMessageBox::tellKeptAside(const QString &path, const QString &textId)
{
    const QStringList kept = CDataValue::takeKeptAside(path);
    if (kept.isEmpty())
        return false;
    tellSetAside(kept.join(QLatin1Char('\n')), textId);
    return true;
}

void CMMessageBox::tellSetAside(const QString &keptFiles, const QString &textId)
{
    if (!keptFiles.isEmpty())
        KeptAsideNotices::instance()->add(CTextFormat::fill(localizedString(textId), {keptFiles}));
}

bool CMMessageBox::noticesPending()
{
    return KeptAsideNotices::instance()->pending();
}

void CMMessageBox::afterNotices(QObject *context, std::function<void()> then)
{
    if (then)
        KeptAsideNotices::instance()->after(context, std::move(then));
}

void CMMessageBox::holdNoticesWhileShown(QWidget *window)
{
    KeptAsideNotices::instance()->hold(window);
}

void CMMessageBox::build(const QString &text)
{
    closeOnEsc(false);
    closeOnAltF4(false);
    // Escape answers as the close button does, with whatever the caller connected to it, so a
    // question means the same by either; a box without a usable close button keeps to its buttons.
    connect(this, &CDialog::onEsc, this, [this] {
        CButton *close = closeButton();
        if (close && close->isVisibleTo(this) && close->isEnabled())
            close->click();
    });
    for (int i = 0; i < 4; ++i) {
        m_pButtons[i] = new CButton(QString(), nullptr, this);
        m_pButtons[i]->resize(100, 28);
        m_pButtons[i]->setFixedSize(100, 28);
        m_pButtons[i]->setTextID(strButtonList[i]);
        connect(m_pButtons[i], &QPushButton::clicked, this, &CMMessageBox::onbtnClick);
        m_pSpacers[i] = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    }
    m_pIconLabel = new CLabel(QString(), nullptr, this);
    m_pTextLabel = new CZULMessageLabel(QString(), nullptr, this);
    m_pTextLabel->setMinimumWidth(200);
    m_pTextLabel->setText(text);

    auto fixedSpacer = [] {
        return new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    };
    QHBoxLayout *content = new QHBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addItem(fixedSpacer());
    content->addWidget(m_pIconLabel);
    content->addItem(fixedSpacer());
    content->addWidget(m_pTextLabel);
    content->addItem(fixedSpacer());

    m_pButtonRow = new QHBoxLayout;
    m_pButtonRow->setContentsMargins(0, 0, 0, 0);
    m_pButtonRow->setSpacing(0);
    m_pIconSpacer = fixedSpacer();
    m_pButtonRow->addItem(m_pIconSpacer);
    for (int i = 0; i < 4; ++i) {
        m_pButtonRow->addWidget(m_pButtons[i]);
        m_pButtonRow->addItem(m_pSpacers[i]);
    }
    m_pButtonRow->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    QVBoxLayout *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addItem(new QSpacerItem(20, 50, QSizePolicy::Expanding, QSizePolicy::Fixed));
    column->addLayout(content);
    column->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Fixed));
    column->addLayout(m_pButtonRow);
    column->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Fixed));
    setLayout(column);
}

void CMMessageBox::loadMessageBoxSkin(CDataValue &skin)
{
    if (skin.isNull())
        return;
    const QList<CDataValue> found = skin.mapFind("MessageBoxParam");
    if (found.isEmpty() || found.first().isNull() || !found.first().isObject())
        return;
    const CDataValue &param = found.first();
    for (const QByteArray &key : param.mapGetKeys()) {
        const CDataValue &value = param.mapGet(key);
        if (key == "Stretch")
            m_bStretch = value.asBool();
        else if (key == "Color")
            m_strColor = value.asQString();
        else if (key == "Image")
            m_strImage = value.asQString();
        else if (key == "DefaultIcon")
            m_strDefaultIcon = value.asQString();
        else if (key == "WarningIcon")
            m_strWarningIcon = value.asQString();
    }
}

void CMMessageBox::applyParam(bool withDefaultIcon)
{
    QString sheet = styleSheet();
    // "Color" goes into the sheet as "#" + text: eight digits read as #AARRGGBB there, unlike
    // the RRGGBBAA of the skin's other colours. Skins rely on it, so it stays.
    if (!m_strColor.isEmpty())
        sheet += QStringLiteral("CMMessageBox{background-color: #%1;}").arg(m_strColor);
    if (!m_strImage.isEmpty())
        sheet += (m_bStretch ? QStringLiteral("CMMessageBox{border-image: url(%1);}")
                             : QStringLiteral("CMMessageBox{background-image: url(%1);}"))
                     .arg(m_strImage);
    setStyleSheet(sheet);
    if (withDefaultIcon && !m_strDefaultIcon.isEmpty())
        setIcon(m_strDefaultIcon);
}

void CMMessageBox::setButtonStyle(int flags)
{
    for (int i = 0; i < 4; ++i) {
        const bool shown = flags & (1 << i);
        m_pButtons[i]->setVisible(shown);
        m_pSpacers[i]->changeSize(shown ? 20 : 0, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    }
    m_pButtonRow->invalidate();
}

void CMMessageBox::setDefaultButton(int index)
{
    if (CButton *button = getButton(index))
        button->setDefault(true);
}

CButton *CMMessageBox::getButton(int index) const
{
    return (index >= 0 && index < 4) ? m_pButtons[index] : nullptr;
}

void CMMessageBox::disconnectDefault(int flags)
{
    for (int i = 0; i < 4; ++i)
        if (flags & (1 << i))
            disconnect(m_pButtons[i], &QPushButton::clicked, this, &CMMessageBox::onbtnClick);
}

void CMMessageBox::setText(QString text)
{
    m_pTextLabel->setText(text);
    // Measured with the style sheet's font, and by rows that forget what they measured for the
    // last text: adjustSize asks the layouts for the height before they are redone, and the row
    // of the text keeps the height of an earlier text, which cuts the end of a longer one.
    ensurePolished();
    layout()->invalidate();
    layout()->activate();
    adjustSize();
}

void CMMessageBox::showIcon(const QPixmap &pixmap)
{
    m_pIconLabel->show();
    m_pIconLabel->setMinimumSize(pixmap.size());
    m_pIconLabel->setMaximumSize(pixmap.size());
    m_pIconLabel->resize(pixmap.size());
    m_pIconLabel->setPixmap(pixmap);
}

void CMMessageBox::setIcon(QString file)
{
    m_bWarning = false;
    if (file.isEmpty()) {
        m_pIconLabel->hide();
        m_pTextLabel->setAlignment(Qt::AlignCenter);
        setIconSpacerWidth(20);
        return;
    }
    showIcon(QPixmap(file));
    m_pTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setIconSpacerWidth(m_pIconLabel->width() + 40);
}

void CMMessageBox::setWarning(bool warning)
{
    // A skin without a warning sign keeps its default icon for every message.
    setIcon(warning && !m_strWarningIcon.isEmpty() ? m_strWarningIcon : m_strDefaultIcon);
    m_bWarning = warning;
}

void CMMessageBox::setIconSpacerWidth(int width)
{
    m_pIconSpacer->changeSize(width, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_pButtonRow->invalidate();
}

int CMMessageBox::iconSpacerWidth() const
{
    return m_pIconSpacer->sizeHint().width();
}

void CMMessageBox::setTitleText(QString title)
{
    setTitle(title, QString());
}

CLabel *CMMessageBox::getIconLabel() const { return m_pIconLabel; }
CZULMessageLabel *CMMessageBox::getTextLabel() const { return m_pTextLabel; }

void CMMessageBox::onbtnClick()
{
    QAbstractButton *button = qobject_cast<QAbstractButton *>(sender());
    if (!button)
        return;
    accept();
    emit buttonClicked(button);
}
