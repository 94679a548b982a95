/*
 * Declares a label for the plug-in tests that shows translated text and tells how often its hooks
 * were called.
 */
#ifndef CTESTTEXT_H
#define CTESTTEXT_H

#include <CCoreBase.h>
#include <QtWidgets/QLabel>

// A small translating control: shows the text of its "TextID" in the selected language.
class CTestText : public QLabel, public CCoreBase
{
    Q_OBJECT
public:
    // Invokable, so that the control can also be built through its meta-object.
    Q_INVOKABLE CTestText(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    bool loadSkin() override;
    void init() override;
    void refreshLanguage() override;
    void reset() override;
    void closeApp() override;

    QString textId() const { return m_strTextID; }
    int initCount() const { return m_nInit; }
    int refreshCount() const { return m_nRefresh; }
    int resetCount() const { return m_nReset; }
    int closeCount() const { return m_nClose; }

private:
    QString m_strTextID;
    // The counters are zero before the constructor body runs, so calls made during construction
    // count too.
    int m_nInit = 0;
    int m_nRefresh = 0;
    int m_nReset = 0;
    int m_nClose = 0;
};

#endif // CTESTTEXT_H
