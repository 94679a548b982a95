#ifndef CUSATMAINWIDGET_H
#define CUSATMAINWIDGET_H

#include <CDataValue.h>
#include <CZULWidget.h>

#include <QtCore/QHash>

class CUSATObject;

// The SIM toolkit page: starts the toolkit when the SIM is ready, and hands every proactive command
// to the element of its kind.
class CUSATMainWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CUSATMainWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CUSATMainWidget(QString strID, CDataValue *pdvModule);
    ~CUSATMainWidget() override;

    void init() override;
    void reset() override;
    void closeApp() override {}
    // The page's title: the panel's name and the SIM menu's title, the text of the page's entry.
    void refreshLanguage() override;
    void setMenuTitle(const QString &title);

    CUSATObject *element(const QString &key) const { return m_elements.value(key); }
    bool isStartPending() const { return m_bStartPending; }

public slots:
    CDataValue closeAllPopupWindows(CDataValue *data = nullptr);
    CDataValue getElapsedTime(CDataValue *data = nullptr);
    void handleIMSIReady(CDataValue *data);
    void handleTabIsChanged(CDataValue *data);
    void handleSATProactiveCommand(CDataValue *data);
    void handleSATInitFinished(CDataValue *data);

private:
    void subscribe();

    QHash<QString, CUSATObject *> m_elements;
    bool m_bStartPending = true;
    QString m_menuTitle;
};

#endif // CUSATMAINWIDGET_H
