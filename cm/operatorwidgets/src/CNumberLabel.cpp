/*
 * A plain QLabel whose constructor only passes the parent on.
 */
#include "CNumberLabel.h"

CNumberLabel::CNumberLabel(QWidget *parent)
    : QLabel(parent)
{
}
