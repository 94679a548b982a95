/*
 * Registers widget classes with the object factory, so that it can create them; this has to run
 * before the factory is asked for one. Types not listed here, such as CZULProgressDialog, are not
 * covered by this call.
 */
#include "OperatorWidgetClasses.h"

#include "CChildButton.h"
#include "CCombineButton.h"
#include "CLimitLenTextEdit.h"
#include "CMMessageBox.h"
#include "CPageGroupItem.h"
#include "CSingleButton.h"
#include "CWebView.h"
#include "CZULDialog.h"
#include "CZULPageGroup.h"
#include "CZULWidget.h"

#include <CObjectFactory.h>

void registerOperatorWidgetClasses()
{
    CObjectFactory *factory = CObjectFactory::getInstance();
    factory->registerObject<CChildButton>();
    factory->registerObject<CSingleButton>();
    factory->registerObject<CCombineButton>();
    factory->registerObject<CPageGroupItem>();
    factory->registerObject<CZULPageGroup>();
    factory->registerObject<CZULWidget>();
    factory->registerObject<CZULDialog>();
    factory->registerObject<CMMessageBox>();
    factory->registerObject<CLimitLenTextEdit>();
    factory->registerObject<CWebView>();
}
