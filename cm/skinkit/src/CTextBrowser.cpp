/*
 * Makes a text browser whose construction names it and then loads its skin through CCoreBase.
 */
#include "CTextBrowser.h"

CTextBrowser::CTextBrowser(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QTextBrowser(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CTextBrowser::loadSkin();
}

CTextBrowser::~CTextBrowser() = default;

bool CTextBrowser::loadSkin()
{
    return CCoreBase::loadSkin();
}
