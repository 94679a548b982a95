/*
 * A QLabel with a type of its own and no added behaviour.
 */
#include "CTotalLabel.h"

CTotalLabel::CTotalLabel(QWidget *parent)
    : QLabel(parent)
{
}
