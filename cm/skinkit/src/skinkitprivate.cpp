/*
 * Helpers for skinned controls: they read skin texts, build tool tips and style sheet text, and
 * tell why a widget is hidden.
 */
#include "skinkitprivate.h"
#include "CMutiLanguage.h"
#include "CCoreBase.h"

#include <CDataValue.h>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

QString skinText(const CDataValue &value)
{
    const QString text = value.asQString();
    return text.isNull() ? QStringLiteral("") : text;
}

QString skinToolTip(const QString &id)
{
    // Translated first and wrapped afterwards, since the breaks depend on the translated text; 400
    // is the line width in the tool-tip font.
    return autoChangeLine(localizedString(id), 400, QToolTip::font());
}

QString blankJoined(int first, int others, const QStringList &rules)
{
    QString text;
    for (int i = 0; i < rules.size(); ++i) {
        text += QString(i == 0 ? first : others, QLatin1Char(' '));
        text += rules.at(i);
    }
    return text;
}

QString buttonImageSheet(const QString &selector, const QString &normal, const QString &hover,
                         const QString &press, const QString &disable)
{
    // The disabled rule follows the checked one, which weighs the same, so a checked button that
    // is disabled shows the disabled picture.
    const QString rules =
        blankJoined(33, 34,
                    {QStringLiteral("%5{border-image:url(%1);}"),
                     QStringLiteral("%5:hover:!pressed{border-image:url(%2);}"),
                     QStringLiteral("%5:hover:pressed{border-image:url(%3);}"),
                     QStringLiteral("%5:checked{border-image:url(%3);}"),
                     QStringLiteral("%5:!enabled{border-image:url(%4);}")});
    // One pass, so a path holding "%2" is never substituted again.
    return rules.arg(normal, hover, press, disable, selector);
}

bool isExplicitlyHidden(const QWidget *widget)
{
    // Both are needed: a new widget that was never shown has the first attribute without the
    // second.
    return widget->testAttribute(Qt::WA_WState_Hidden)
        && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}
