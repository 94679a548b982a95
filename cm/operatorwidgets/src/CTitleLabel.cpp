/*
 * A QLabel with a type of its own and no added behaviour.
 */
#include "CTitleLabel.h"

CTitleLabel::CTitleLabel(QWidget *parent)
    : QLabel(parent)
{
}
