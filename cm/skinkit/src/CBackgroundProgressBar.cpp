/*
 * Passes the parent to QProgressBar, so a non-null parent owns the bar.
 */
#include "CBackgroundProgressBar.h"

CBackgroundProgressBar::CBackgroundProgressBar(QWidget *parent) : QProgressBar(parent) {}

CBackgroundProgressBar::~CBackgroundProgressBar() = default;
