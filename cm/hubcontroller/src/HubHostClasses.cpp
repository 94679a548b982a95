/*
 * Puts the host's widget classes into the object factory that getInstance() returns, one template
 * call per skinned widget.
 */
#include "HubHostClasses.h"

#include <CElideLabel.h>
#include <CHostControls.h>
#include <CMButton.h>
#include <CMCheckBox.h>
#include <CMLabel.h>
#include <CMRadioButton.h>
#include <CMToolButton.h>
#include <CObjectFactory.h>

void registerHostClasses()
{
    registerHostControls();
    CObjectFactory *factory = CObjectFactory::getInstance();
    // The class is passed only as a template argument, so a further widget needs its include above
    // and its own line here.
    factory->registerObject<CMButton>();
    factory->registerObject<CMCheckBox>();
    factory->registerObject<CMLabel>();
    factory->registerObject<CMRadioButton>();
    factory->registerObject<CElideLabel>();
    factory->registerObject<CMToolButton>();
}
