#ifndef CZULWIDGET_H
#define CZULWIDGET_H

#include "operatorwidgets_global.h"

#include <CWidget.h>

class CZULFunctionLabel;
class CZULHelpButton;
class CZULTitleLabel;

// Base of the pages the main window shows: a title line composed from up to three text ids, a
// function label and a help button that opens the help document at the page's section.
class OPERATORWIDGETS_EXPORT CZULWidget : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CZULWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CZULWidget(QString strID, CDataValue *pdvModule);
    ~CZULWidget() override;

    // The third id is taken only while the page has none.
    void setGeneralTitleID(QString id0, QString id1, QString id2);
    // Index 1 or 2 sets that part; any other index sets the first.
    void setSpecifiedTitleID(int index, QString id);
    void setFunctionTitleID(QString id);
    // The text id of one part of the title (index 0 to 2); empty for any other index.
    QString titleID(int index) const;
    virtual void refreshLanguage() override;
    // Writes the help document with the page's layers opened and loads it in the overview page.
    void handleHelpChanged();

    CZULTitleLabel *titleLabel() const;
    CZULFunctionLabel *functionLabel() const;
    CZULHelpButton *helpButton() const;

public slots:
    void onbtnCliclHelp();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void placeHeader();

    CZULTitleLabel *m_pTitle;
    CZULHelpButton *m_pHelp;
    CZULFunctionLabel *m_pFunction;
    QString m_strTitleID[3];
};

#endif // CZULWIDGET_H
