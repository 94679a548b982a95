/*
 * Lays out a key pad as a grid of child buttons and turns a click on one into a sendCharacter
 * signal carrying that key's text. setRow only stores the row count, so it has to come before
 * setKeyCount, which derives the columns from it and has createChild replace the buttons.
 * m_buttons holds the current keys; clearButtonList empties it before a rebuild and on
 * destruction.
 */
#include "CUSatKeyBoardWidget.h"

namespace {
const QString kKeys = QStringLiteral("0123456789*#+");
}

CUSatKeyBoardButton::CUSatKeyBoardButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CButton(strID, pdvModule, parent)
{
}

CUSatKeyBoardWidget::CUSatKeyBoardWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent)
{
}

CUSatKeyBoardWidget::CUSatKeyBoardWidget(QString strID, CDataValue *pdvModule)
    : CWidget(strID, pdvModule, nullptr)
{
}

CUSatKeyBoardWidget::~CUSatKeyBoardWidget()
{
    clearButtonList();
}

void CUSatKeyBoardWidget::setRow(int rows)
{
    if (rows >= 1 && rows <= kKeys.size())
        m_nRows = rows;
}

void CUSatKeyBoardWidget::setKeyCount(int count)
{
    if (count < 0 || count > kKeys.size())
        return;
    m_nKeys = count;
    // With two rows this rounds up: 13 keys give (13 + 1) / 2 = 7 columns, a row of 7 and a row of
    // 6.
    if (m_nRows > 0)
        m_nColumns = (count + 1) / m_nRows;
    createChild();
}

bool CUSatKeyBoardWidget::createChild()
{
    if (m_nKeys < 1 || m_nRows < 1 || m_nColumns < 1)
        return false;
    clearButtonList();
    const int keyWidth = width() / m_nColumns;
    const int keyHeight = height() / m_nRows;
    int x = 0;
    int y = 0;
    for (int i = 0; i < m_nKeys; ++i) {
        auto *key = new CUSatKeyBoardButton(QString(), nullptr, this);
        key->setText(kKeys.at(i));
        connect(key, &QAbstractButton::clicked, this, &CUSatKeyBoardWidget::clickButton);
        key->resize(keyWidth, keyHeight);
        key->move(x, y);
        key->show();
        x += keyWidth;
        // Wraps when another whole key no longer fits: at width 100 with 7 columns a key is 14
        // wide, and after the seventh x is 98.
        if (x + keyWidth > width()) {
            y += keyHeight;
            x = 0;
        }
        m_buttons.append(key);
    }
    return true;
}

void CUSatKeyBoardWidget::clearButtonList()
{
    for (CUSatKeyBoardButton *key : qAsConst(m_buttons)) {
        key->hide();
        key->setParent(nullptr);
        delete key;
    }
    m_buttons.clear();
}

void CUSatKeyBoardWidget::clickButton()
{
    if (auto *key = qobject_cast<QAbstractButton *>(sender()))
        emit sendCharacter(key->text());
}
