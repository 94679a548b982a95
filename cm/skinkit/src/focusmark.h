#ifndef FOCUSMARK_H
#define FOCUSMARK_H

#include <QtCore/Qt>

class QWidget;

// The keyboard focus of the skinned buttons. The skins' pictures and the styles draw no focus of
// their own, so a button draws a mark over its face. As on the desktops, the mark follows the
// keyboard: focus given by Tab, a shortcut or the program shows it while the user works with the
// keyboard (a key pressed since the last click), focus taken by a click does not.

// Starts following whether the user works with the keyboard; a skinned button calls it when made,
// so that the key that first brings it the focus is seen.
void watchKeyboardUse();

// Notes focus that came to a skinned button and tells whether it is marked; wasMarked is what the
// button showed last, which a window coming back to the front, or a closed menu, gives back.
bool buttonFocusIn(QWidget *button, Qt::FocusReason reason, bool wasMarked);

// Draws the mark over the painted button: a ring in its text colour, which its face sets off by
// design, inside its edge.
void paintFocusMark(QWidget *button);

// While a skinned button holds the keyboard only because a click gave it, the control of the
// same window that had the keyboard before the click; null otherwise.
QWidget *keyboardBeforeClick();

#endif // FOCUSMARK_H
