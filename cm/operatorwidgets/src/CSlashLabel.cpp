/*
 * A QLabel with a type of its own and no added behaviour.
 */
#include "CSlashLabel.h"

CSlashLabel::CSlashLabel(QWidget *parent)
    : QLabel(parent)
{
}
