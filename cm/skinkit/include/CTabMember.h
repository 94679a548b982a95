#ifndef CTABMEMBER_H
#define CTABMEMBER_H

#include <QtCore/QString>

class QWidget;

// One page of a tab strip with its head.
class CTabMember
{
public:
    QString m_strTextID;
    QString m_strModuleName;
    QWidget *m_pPage = nullptr;
    // A QPushButton ("BUTTON") or a QLabel ("LABEL"); null for any other type.
    QWidget *m_pHead = nullptr;
};

#endif // CTABMEMBER_H
