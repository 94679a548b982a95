#ifndef CHOSTLOOK_H
#define CHOSTLOOK_H

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

class CPluginSet;
class QFont;
class QObject;

// The look of the whole application: skin tree with its style and style sheet, the font rule and the
// language of every text.
class CHostLook
{
public:
    explicit CHostLook(CPluginSet *plugins);

    void setMainDialog(QDialog *dialog) { m_mainDialog = dialog; }
    QDialog *mainDialog() const { return m_mainDialog; }

    // Reads the skin file and applies it to the application, the plug-ins and the main dialog. A missing
    // file still hands its null tree on.
    void loadSkin(const QString &filePath);
    // Appends the font's rule to the stored sheet; nothing without a font or a main dialog.
    void changeFont(const QFont *font);
    // Every skinned widget's texts, then each plug-in's loadLanguage().
    void refreshLanguage();
    // An object tree's texts: children first, then the object itself.
    static void refreshChildLanguage(QObject *object);
    // Language.xml of the data folder, then the stored language when it is a string.
    static void loadStartLanguage();

    // The skin's style sheet as last loaded.
    QString styleSheet() const { return m_styleSheet; }
    static QString fontRule(const QFont &font);

private:
    CPluginSet *m_plugins;
    QPointer<QDialog> m_mainDialog;
    QString m_styleSheet;
};

#endif // CHOSTLOOK_H
