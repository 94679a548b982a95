#ifndef CBILLDATEWIDGET_H
#define CBILLDATEWIDGET_H

#include <CTableWidget.h>

class CMMessageBox;
class QAbstractButton;

// The day grid of the bill-day picker: days 1 to 31, seven to a row. A click on a day ends the
// choice at once; days 29 to 31, which some months lack, only once the question box is answered
// Yes.
class CBillDateWidget : public CTableWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CBillDateWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CBillDateWidget(QString strID, CDataValue *pdvModule);

    void init() override;

    // 1 to 31 selects that day's cell; other values are ignored.
    void setCurrentSelected(int day);
    // 0 until a day is first set or taken.
    int getCurrentSelected() const { return m_nCurrentDay; }

    CMMessageBox *confirmBox() const { return m_pMessageBox; }

    static const int ROWS = 5;
    static const int COLUMNS = 7;
    static const int LAST_DAY = 31;
    // The last day every month has.
    static const int LAST_SAFE_DAY = 28;

signals:
    void afterClickDay();

public slots:
    void onCellClicked(int row, int column);
    void onMessageBoxAnswered(QAbstractButton *button);
    void keepChoice();

private:
    int m_nCurrentDay = 0;
    // The late day the question box asks about.
    int m_nAskedDay = 0;
    CMMessageBox *m_pMessageBox = nullptr;
};

#endif // CBILLDATEWIDGET_H
